// The simulated Varix devices: settings, names, the four controls and the HDLC read path.
#include "platform/VarixDevice.h"
#include "platform/VarixSettings.h"

#include "testing/FileText.h"
#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace platform {
namespace {

// Lines are read in order: a bad line is recorded and skipped without undoing an earlier good one,
// so the count stays 3 after devices many, and text after a hash is dropped as a comment.
TEST(VarixSettings, ReadsEveryKeywordAndReportsWhatItCannotRead) {
    VarixSettings settings = ParseVarixSettings(
        "# two devices\n"
        "devices 3\n"
        "pcmbase 1 65792   # another card\n"
        "fail 2\n"
        "cable 0 9100 10.7.0.2:9101\n"
        "devices many\n"
        "cable 1 9100 10.7.0.300:9101\n"
        "pcmbase 256 1\n"
        "colour blue\n");
    EXPECT_EQ(settings.deviceCount, 3u);
    EXPECT_EQ(settings.PcmBaseOf(0), kVarixDefaultPcmBase);
    EXPECT_EQ(settings.PcmBaseOf(1), 65792u);
    EXPECT_FALSE(settings.FailsToOpen(1));
    EXPECT_TRUE(settings.FailsToOpen(2));
    ASSERT_EQ(settings.cables.count(0), 1u);
    EXPECT_EQ(settings.cables.at(0).localPort, 9100);
    EXPECT_EQ(settings.cables.at(0).farAddress, 0x0A070002u);
    EXPECT_EQ(settings.cables.at(0).farPort, 9101);
    EXPECT_EQ(settings.cables.count(1), 0u);
    // The four problems are devices many, the cable with octet 300, pcmbase 256 1 and the unknown
    // colour keyword; each is tagged by its line, counted from one with the comment line included.
    ASSERT_EQ(settings.problems.size(), 4u);
    EXPECT_EQ(settings.problems[0], "line 6: devices many");
}

// The number is card times four plus unit, so Varix1_2 gives 6 and Varix63_3 gives 255; card 64,
// unit 4, a leading zero, a missing card, another prefix and a two-digit unit are all refused.
TEST(VarixDeviceName, GivesTheDeviceNumberOfCardAndUnit) {
    struct Case {
        const char* name;
        std::optional<uint32_t> number;
    };
    for (const Case& test :
         {Case{"\\\\.\\Varix0_0", 0}, Case{"\\\\.\\Varix0_3", 3}, Case{"\\\\.\\Varix1_2", 6},
          Case{"\\\\.\\Varix63_3", 255}, Case{"\\\\.\\Varix64_0", std::nullopt}, Case{"\\\\.\\Varix0_4", std::nullopt},
          Case{"\\\\.\\Varix01_0", std::nullopt}, Case{"\\\\.\\Varix_0", std::nullopt},
          Case{"\\\\.\\naidrv0", std::nullopt}, Case{"\\\\.\\Varix1_22", std::nullopt}})
        EXPECT_EQ(ParseVarixDeviceName(test.name), test.number) << test.name;
}

// The settings give two devices, move device 1's pcmbase to 512 and make device 1 fail to open;
// every test starts with device 0 open.
class VarixDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(m_root.Path() / "varix.conf") << "devices 2\npcmbase 1 512\nfail 1\n";
        ASSERT_EQ(m_handle.Open("\\\\.\\Varix0_0", VarixAccess::kOverlappedReadWrite), kVarixErrorNone);
    }

    // Packs 16-bit words as the control input, whose length is given in bytes and so is twice the
    // word count; no output is requested.
    uint32_t Control(uint32_t code, std::initializer_list<uint16_t> words) {
        std::vector<uint16_t> input(words);
        uint32_t returned = 0;
        return m_handle.Control(code, input.data(), static_cast<uint32_t>(input.size() * 2), nullptr, 0, returned);
    }

    testing_support::TempRoot m_root;
    VarixHandle m_handle;
};

TEST_F(VarixDeviceTest, OpensOnlyTheDevicesItsSettingsList) {
    VarixHandle other;
    // Varix0_1 is device 1, listed but marked to fail; Varix0_2 is device 2, past the count of
    // two.
    EXPECT_EQ(other.Open("\\\\.\\Varix0_1", VarixAccess::kOverlappedReadWrite), kVarixErrorAccessDenied);
    EXPECT_EQ(other.Open("\\\\.\\Varix0_2", VarixAccess::kOverlappedReadWrite), kVarixErrorNoDevice);
    EXPECT_FALSE(other.IsOpen());
}

TEST_F(VarixDeviceTest, ControlsKeepTheCrosspointTableAndRegisterWrites) {
    uint32_t base = 0;
    uint32_t returned = 0;
    // Device 0 has no pcmbase setting, so the default is read, 256 by this expectation, as four
    // bytes.
    ASSERT_EQ(m_handle.Control(kIoctlVarixReadPcmBase, nullptr, 0, &base, sizeof base, returned), 0u);
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(base, 256u);

    // Each connect takes two codes and a direction; the pair is joined whichever order it is asked
    // about in, and either code finds the crosspoint.
    EXPECT_EQ(Control(kIoctlVarixSetConnectDuplex, {0x101, 0x102, 0}), 0u);
    EXPECT_EQ(Control(kIoctlVarixSetConnectDuplex, {0x103, 0x005, 1}), 0u);
    std::shared_ptr<VarixUnit> unit = m_handle.GetUnit();
    EXPECT_TRUE(unit->IsJoined(0x102, 0x101));
    ASSERT_TRUE(unit->FindCrosspoint(5).has_value());
    EXPECT_EQ(unit->FindCrosspoint(5)->direction, 1);
    // A timeslot may feed several: a connect keeps what either code had, and joins two codes once.
    EXPECT_EQ(Control(kIoctlVarixSetConnectDuplex, {0x102, 0x104, 0}), 0u);
    // The reverse of the 0x102 and 0x104 pair adds nothing, so three crosspoints remain and the
    // 0x101 and 0x102 pair survives.
    EXPECT_EQ(Control(kIoctlVarixSetConnectDuplex, {0x104, 0x102, 0}), 0u);
    EXPECT_TRUE(unit->IsJoined(0x101, 0x102));
    EXPECT_EQ(unit->Crosspoints().size(), 3u);
    EXPECT_EQ(Control(kIoctlVarixDisconnect, {0x005}), 0u);
    EXPECT_EQ(Control(kIoctlVarixDisconnect, {0x005}), 0u);
    ASSERT_EQ(unit->Crosspoints().size(), 2u);
    // A disconnect takes away every crosspoint of its code.
    EXPECT_EQ(Control(kIoctlVarixDisconnect, {0x102}), 0u);
    EXPECT_TRUE(unit->Crosspoints().empty());

    // The words are a register number and a value, and each accepted write is recorded.
    EXPECT_EQ(Control(kIoctlVarixWriteReg, {21, 0xE0}), 0u);
    ASSERT_EQ(unit->RegisterWrites().size(), 1u);
    EXPECT_EQ(unit->RegisterWrites()[0].value, 0xE0);

    // A disconnect takes exactly one word, so two words are refused by their length.
    EXPECT_EQ(Control(kIoctlVarixDisconnect, {1, 2}), kVarixErrorBadLength);
    EXPECT_EQ(Control(0x80022000, {}), kVarixErrorNotSupported);
    unit->FailControl(kIoctlVarixWriteReg, 31);
    // Once WriteReg is set to fail with 31, the call returns that code and the write is not
    // recorded.
    EXPECT_EQ(Control(kIoctlVarixWriteReg, {21, 0xA0}), 31u);
    EXPECT_EQ(unit->RegisterWrites().size(), 1u);
}

TEST_F(VarixDeviceTest, TheTableFileHoldsTheWholeTableAfterEveryChange) {
    const std::filesystem::path file = m_root.Path() / "varix0.crosspoints";
    EXPECT_TRUE(std::filesystem::exists(file)) << "an opened device has a table, empty";
    EXPECT_EQ(testing_support::ReadFileText(file), "");
    EXPECT_EQ(Control(kIoctlVarixSetConnectDuplex, {0x101, 0x102, 0}), 0u);
    EXPECT_EQ(Control(kIoctlVarixSetConnectDuplex, {0x103, 0x005, 1}), 0u);
    // Each crosspoint is a line of both codes as three hex digits followed by the direction, in
    // connect order.
    EXPECT_EQ(testing_support::ReadFileText(file), "101 102 0\n103 005 1\n");
    // The connect codes keep their low 12 bits, as the table does.
    EXPECT_EQ(Control(kIoctlVarixSetConnectDuplex, {0xF104, 0x101, 2}), 0u);
    EXPECT_EQ(testing_support::ReadFileText(file), "101 102 0\n103 005 1\n104 101 2\n");
    EXPECT_EQ(Control(kIoctlVarixDisconnect, {0x005}), 0u);
    // A disconnect rewrites the file without the removed line, and no file ending in .new is left
    // behind.
    EXPECT_EQ(testing_support::ReadFileText(file), "101 102 0\n104 101 2\n");
    EXPECT_FALSE(std::filesystem::exists(m_root.Path() / "varix0.crosspoints.new"));
    EXPECT_FALSE(std::filesystem::exists(m_root.Path() / "varix1.crosspoints")) << "device 1 never opened";
    // A unit no name reaches keeps no file.
    VarixHandle pseudo;
    pseudo.OpenPseudo();
    std::vector<uint16_t> input = {0x200, 0x201, 0};
    uint32_t returned = 0;
    // The pseudo handle accepts the same kind of connect, six bytes for three words, yet no
    // varix256 file appears.
    EXPECT_EQ(pseudo.Control(kIoctlVarixSetConnectDuplex, input.data(), 6, nullptr, 0, returned), 0u);
    EXPECT_FALSE(std::filesystem::exists(m_root.Path() / "varix256.crosspoints"));
}

TEST_F(VarixDeviceTest, AWriteOnlyHandleWritesFramesButIssuesNoControl) {
    VarixHandle writer;
    // Both handles open Varix0_0, so frames written here appear on the unit that m_handle reports.
    ASSERT_EQ(writer.Open("\\\\.\\Varix0_0", VarixAccess::kWriteOnly), 0u);
    const uint8_t frame[3] = {0x54, 0x01, 0x12};
    uint32_t written = 0;
    EXPECT_EQ(writer.Write(frame, sizeof frame, written), 0u);
    EXPECT_EQ(written, 3u);
    uint8_t tooLong[65] = {};
    EXPECT_EQ(writer.Write(tooLong, sizeof tooLong, written), kVarixErrorInvalidParameter);
    uint32_t returned = 0;
    uint32_t base = 0;
    // The write-only handle is denied a control, even the read of the base.
    EXPECT_EQ(writer.Control(kIoctlVarixReadPcmBase, nullptr, 0, &base, 4, returned), kVarixErrorAccessDenied);
    ASSERT_EQ(m_handle.GetUnit()->WrittenFrames().size(), 1u);
    EXPECT_EQ(m_handle.GetUnit()->WrittenFrames()[0], std::vector<uint8_t>(frame, frame + 3));
}

TEST_F(VarixDeviceTest, AReadCompletesWithAFrameOrALinkEventInArrivalOrder) {
    std::shared_ptr<VarixUnit> unit = m_handle.GetUnit();
    const uint8_t frame[4] = {0x54, 0x01, 0x12, 0x7F};
    // Link events and frames queue in arrival order; 7 is no link event and 65 bytes is too long,
    // so neither is queued.
    ASSERT_TRUE(unit->DeliverLinkEvent(kVarixReadLinkUp));
    ASSERT_TRUE(unit->DeliverFrame(frame, sizeof frame));
    EXPECT_FALSE(unit->DeliverLinkEvent(7));
    uint8_t tooLong[65] = {};
    EXPECT_FALSE(unit->DeliverFrame(tooLong, sizeof tooLong));

    uint8_t buffer[kVarixMaxFrame] = {};
    Event done(EventReset::kManual, false);
    int32_t count = 0;
    EXPECT_FALSE(m_handle.GetReadResult(count));
    ASSERT_EQ(m_handle.StartRead(buffer, sizeof buffer, &done), 0u);
    // Something was already queued, so the read completes at once and signals done.
    ASSERT_EQ(done.Wait(0), kWaitObject0);
    ASSERT_TRUE(m_handle.GetReadResult(count));
    EXPECT_EQ(count, kVarixReadLinkUp);

    done.Reset();
    ASSERT_EQ(m_handle.StartRead(buffer, sizeof buffer, &done), 0u);
    // The frame was queued next, so this read completes without waiting.
    ASSERT_TRUE(m_handle.GetReadResult(count));
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::memcmp(buffer, frame, 4), 0);

    // Nothing waiting: the read stays pending until something arrives.
    done.Reset();
    ASSERT_EQ(m_handle.StartRead(buffer, sizeof buffer, &done), 0u);
    // A second read while one is pending is refused as busy.
    EXPECT_EQ(m_handle.StartRead(buffer, sizeof buffer, &done), kVarixErrorBusy);
    EXPECT_FALSE(m_handle.GetReadResult(count));
    EXPECT_EQ(done.Wait(0), kWaitTimeout);
    ASSERT_TRUE(unit->DeliverLinkEvent(kVarixReadLinkDown));
    EXPECT_EQ(done.Wait(0), kWaitObject0);
    ASSERT_TRUE(m_handle.GetReadResult(count));
    EXPECT_EQ(count, kVarixReadLinkDown);
}

}  // namespace
}  // namespace platform
