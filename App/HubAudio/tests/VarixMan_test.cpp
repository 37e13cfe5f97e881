// Finding and opening the Varix devices, their channel endpoints, register writes and the
// HDLC write path's failures.
#include "AudioTestSupport.h"

#include "platform/Socket.h"
#include "testing/WatchedClock.h"

#include <thread>

namespace {

using audio_testing::AudioHubTest;
using audio_testing::kOwnHost;
using audio_testing::TraceCapture;

// All the hub setup comes from AudioHubTest.
class VarixManTest : public AudioHubTest {};

TEST_F(VarixManTest, OpensDevicesInNameOrderAndRegistersTheirChannels) {
    TraceCapture trace({0, 60, 73, 77});
    // OpenHub returns the number of devices it opened.
    ASSERT_EQ(OpenHub("devices 5\n"), 5);
    EXPECT_EQ(trace.Count("QuorralCardHandler Constructor entered"), 5);
    // The first handler has none before it: information, not an error.
    EXPECT_EQ(trace.Count("i: ERROR: QuorralCardHandler::GetLast : GetFirst is null!"), 1);
    // The fifth device opened is Varix1_0, which follows Varix0_3. The search ends at Varix1_1,
    // the first name that fails to open, with code 2.
    EXPECT_EQ(trace.Count("Found Varix at \\\\.\\Varix0_3"), 1);
    EXPECT_EQ(trace.Count("Found Varix at \\\\.\\Varix1_0"), 1);
    EXPECT_EQ(trace.Count("INFO: OpenVarixs: open stopped at \\\\.\\Varix1_1, (2)"), 1);
    for (int32_t slot = 0; slot < 5; ++slot) {
        CVarix* device = GetVarix(slot);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->GetDeviceIndex(), slot);
        // With no pcmbase line, each device reports base 256.
        EXPECT_EQ(device->GetPcmBase(), 256u);
        // Channel 29 is the last of a device's 30 channels. It is owned by its device and
        // registered with the manager under the device's index.
        Route64* last = device->GetChannel(29);
        EXPECT_EQ(last->GetOwner(), device);
        EXPECT_TRUE(last->Matches(HostId(kOwnHost), slot, 29));
        EXPECT_EQ(m_managers.GetRemoteConMan().FindRoute64(slot, 29), last);
    }
    // A slot past the opened count, or a negative slot, gives null.
    EXPECT_EQ(GetVarix(5), nullptr);
    EXPECT_EQ(GetVarix(-1), nullptr);
}

TEST_F(VarixManTest, SettingsLinesThatCannotBeReadAreTracedAndTheRestApplies) {
    TraceCapture trace({0});
    // The unreadable second line is traced with its number and text, and both devices still open.
    ASSERT_EQ(OpenHub("devices 2\npcmbase 1 zero\n"), 2);
    EXPECT_EQ(trace.Count("varix.conf: not understood: line 2: pcmbase 1 zero"), 1);
}

TEST_F(VarixManTest, ACableWhosePortIsTakenIsTracedAndTheDeviceStillOpens) {
    ASSERT_EQ(platform::SocketsStartup(0x0101), 0);
    platform::SocketHandle taken = platform::OpenSocket(platform::SocketKind::Datagram);
    platform::SockAddrIn bound;
    // Binding to port 0 lets the system pick a free port; reading it back gives a port that is
    // known to be in use.
    ASSERT_EQ(platform::BindSocket(taken, platform::MakeSockAddrIn(0, 0)), 0);
    ASSERT_EQ(platform::GetLocalAddress(taken, &bound), 0);
    // The bound port is in network byte order.
    const uint16_t port = platform::NetToHost16(bound.port);
    TraceCapture trace({0});
    // Device 0's cable is told to use the taken port. The failure is traced, and the device still
    // counts as opened.
    EXPECT_EQ(OpenHub("devices 1\ncable 0 " + std::to_string(port) + " 127.0.0.1:9\n"), 1);
    EXPECT_EQ(trace.Count("OpenVarixs: the cable of device 0 cannot use UDP port " + std::to_string(port)), 1);
    platform::CloseSocket(taken);
    platform::SocketsCleanup();
}

TEST_F(VarixManTest, ChannelPcmCodesSkipOneTimeslotBetweenChannels14And15) {
    // With base 512 (0x200), channels 0 to 14 get base+1+channel and channels 15 to 29 get
    // base+2+channel. So 0 gives 0x201, 14 gives 0x20f, 15 gives 0x211 (skipping 0x210), and 29
    // gives 0x21f.
    ASSERT_EQ(OpenHub("devices 1\npcmbase 0 512\n"), 1);
    struct Case {
        int32_t channel;
        int32_t pcm;
    };
    for (const Case& test : {Case{0, 0x10000201}, Case{14, 0x1000020f}, Case{15, 0x10000211}, Case{29, 0x1000021f}})
        EXPECT_EQ(GetVarix(0)->GetChannel(test.channel)->GetPcm(), test.pcm) << test.channel;
}

TEST_F(VarixManTest, ADeviceThatFailsToOpenEndsTheSearchAndTheHubRunsWithoutIt) {
    TraceCapture trace({60});
    // The second device fails to open with code 5. The search stops there, so Varix0_2 is never
    // tried even though three devices were offered.
    ASSERT_EQ(OpenHub("devices 3\nfail 1\n"), 1);
    EXPECT_EQ(trace.Count("INFO: OpenVarixs: open stopped at \\\\.\\Varix0_1, (5)"), 1);
    EXPECT_EQ(trace.Count("Varix0_2"), 0);
    EXPECT_EQ(GetVarixCount(), 1);
    EXPECT_EQ(GetVarix(1), nullptr);
}

TEST_F(VarixManTest, OpeningClearsEveryTimeslotOfTheDeviceQuietly) {
    // Opening clears the timeslots without writing the disconnect trace and leaves no crosspoints.
    TraceCapture trace({72});
    ASSERT_EQ(OpenHub("devices 1\n"), 1);
    EXPECT_EQ(trace.Count("CVarix:Disconnecting"), 0);
    EXPECT_TRUE(UnitOf(0)->Crosspoints().empty());
}

TEST_F(VarixManTest, NoDeviceIndexLeftLeavesTheDeviceUnopened) {
    // Takes every device index, so the hub's open finds none left.
    while (m_managers.GetRemoteConMan().AllocDevice() >= 0) {
    }
    TraceCapture trace({0});
    EXPECT_EQ(OpenHub("devices 1\n"), 0);
    EXPECT_EQ(trace.Count("ERROR: CTLine AllocDevice Failed"), 1);
}

TEST_F(VarixManTest, ResetAndUnresetWriteTheClockAndResetRegisters) {
    ASSERT_EQ(OpenHub("devices 1\n"), 1);
    // Reset and Unreset each write register 21 and then register 18, giving four writes in the
    // order checked below.
    ASSERT_TRUE(GetVarix(0)->Reset());
    ASSERT_TRUE(GetVarix(0)->Unreset());
    std::vector<platform::VarixRegisterWrite> writes = UnitOf(0)->RegisterWrites();
    ASSERT_EQ(writes.size(), 4u);
    const uint16_t expected[4][2] = {{21, 0xE0}, {18, 0x14}, {21, 0xA0}, {18, 0x10}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(writes[i].reg, expected[i][0]);
        EXPECT_EQ(writes[i].value, expected[i][1]);
    }
    TraceCapture trace({0});
    // With the register write failing with code 31, Reset reports failure and both of its writes
    // are traced, so a failed first write does not stop the second.
    UnitOf(0)->FailControl(platform::kIoctlVarixWriteReg, 31);
    EXPECT_FALSE(GetVarix(0)->Reset());
    EXPECT_EQ(trace.Count("VarixWriteReg::IOCTL_VARIX_WRITE_REG failed:  31"), 2);
}

TEST_F(VarixManTest, ResettingEveryDeviceHoldsThemInResetFor250Ms) {
    ASSERT_EQ(OpenHub("devices 2\n"), 2);
    // The watched clock replaces the platform clock for this scope, so the reset's wait can be
    // stepped by hand.
    testing_support::WatchedClock clock;
    platform::ScopedClock installed(clock);
    // ResetVarixs runs on its own thread because it blocks on the clock until the time is
    // advanced.
    std::thread resetting([] { ResetVarixs(); });
    // Once the thread is waiting, every device has its two reset writes and none of its unreset
    // writes.
    ASSERT_TRUE(clock.AwaitWaiter());
    for (int32_t slot = 0; slot < 2; ++slot) {
        ASSERT_EQ(UnitOf(slot)->RegisterWrites().size(), 2u) << slot;
        EXPECT_EQ(UnitOf(slot)->RegisterWrites()[0].value, 0xE0);
    }
    // At 249 ms the thread is still held. The 250th millisecond releases it, and each device then
    // gets its two unreset writes.
    clock.Advance(249);
    EXPECT_EQ(UnitOf(1)->RegisterWrites().size(), 2u);
    clock.Advance(1);
    resetting.join();
    for (int32_t slot = 0; slot < 2; ++slot) {
        ASSERT_EQ(UnitOf(slot)->RegisterWrites().size(), 4u) << slot;
        EXPECT_EQ(UnitOf(slot)->RegisterWrites()[2].value, 0xA0);
    }
}

TEST_F(VarixManTest, AFailedPcmBaseQueryIsTraced) {
    // The settings are written and the devices opened directly, so the failure can be set on unit
    // 0 before opening.
    audio_testing::WriteVarixSettings(m_root, "devices 1\n");
    platform::FindVarixUnit(0)->FailControl(platform::kIoctlVarixReadPcmBase, 31);
    TraceCapture trace({0});
    ASSERT_EQ(OpenVarixs(), 1);
    EXPECT_EQ(trace.Count("IOCTL_VARIX_READ_PCMBASE failed:  31"), 1);
    // The device still opens, without a PCM base.
    EXPECT_EQ(GetVarix(0)->GetPcmBase(), CVarix::kNoPcmBase);
}

TEST_F(VarixManTest, XmitDataRefusesLongFramesAndReportsWriteFailures) {
    ASSERT_EQ(OpenHub("devices 1\n"), 1);
    CVarix* device = GetVarix(0);
    TraceCapture trace({0});
    const size_t framesBefore = UnitOf(0)->WrittenFrames().size();
    // A 65-byte frame whose first three bytes are set and whose rest is zero.
    uint8_t frame[65] = {0x54, 0x01, 0x12};
    // A 15-byte frame is accepted. The 65-byte one is refused before anything is written.
    EXPECT_TRUE(device->XmitData(frame, 15));
    EXPECT_FALSE(device->XmitData(frame, 65));
    EXPECT_EQ(trace.Count("Error: CVarix::XmitData, illegal length = 65"), 1);
    // These settings make the next write come up short, which XmitData reports as a length
    // mismatch; the next setting makes writes fail with code 31.
    UnitOf(0)->FailWrites(0, 1);
    EXPECT_FALSE(device->XmitData(frame, 15));
    EXPECT_EQ(trace.Count("ERROR:CVarix::XmitData length mismatch"), 1);
    UnitOf(0)->FailWrites(31);
    EXPECT_FALSE(device->XmitData(frame, 15));
    EXPECT_EQ(trace.Count("ERROR: CVarix::XmitData failed:  31"), 1);
    // The refused 65-byte frame adds nothing, and two of the three 15-byte attempts are recorded
    // as written.
    EXPECT_EQ(UnitOf(0)->WrittenFrames().size(), framesBefore + 2);
}

TEST_F(VarixManTest, TheSimulatedDeviceComesAfterTheRealOnesWithItsConfiguredFarEnd) {
    // The simulated device comes after the one real device, in slot 1, with its far end set to
    // host 0x0A000009, device 3. The manager then sees a link to that host.
    SetSimulatedVarix(true, 0x0A000009, 3);
    ASSERT_EQ(OpenHub("devices 1\n"), 2);
    CVarix* simulated = GetVarix(1);
    EXPECT_EQ(simulated->GetPcmBase(), 256u);
    EXPECT_EQ(simulated->GetRemoteHost(), 0x0A000009u);
    EXPECT_EQ(simulated->GetRemoteDevice(), 3);
    EXPECT_TRUE(m_managers.GetRemoteConMan().HasLinkToHost(0x0A000009));
}

}  // namespace
