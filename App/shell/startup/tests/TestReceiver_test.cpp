// The test receiver's records for the configured phone lines: a ring puts the simulated line under
// the phone line in its ringing state with the called number, a drop puts it back to idle, and an
// unknown line or message id stops the receiver; records of other kinds pass.
#include "shell/startup/TestReceiver.h"

#include "HubAudio/AudioManagers.h"
#include "NetAccess/DatagramLink.h"
#include "NetAccess/NetLine.h"
#include "calls/PhoneLine.h"
#include "calls/tests/CallsTestSupport.h"
#include "foundation/Message.h"
#include "foundation/RecordTag.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/interfaces/PhoneNumber.h"
#include "shell/startup/ConfiguredSimLines.h"
#include "shell/startup/HubConfiguration.h"
#include "testing/TraceCapture.h"

#include <gtest/gtest.h>

namespace {

namespace st = net_line_state;

CMessage LineRecord(uint32_t id, int32_t line, const char* called = nullptr) {
    CMessage record;
    record.SetId(id);
    record.SetInt(MakeTag("TYPE"), 4);
    record.SetInt(MakeTag("PLID"), line);
    if (called != nullptr) {
        EXPECT_TRUE(record.SetString(MakeTag("CNUM"), called));
    }
    return record;
}

class TestReceiverTest : public calls_test::CallsFixture {
protected:
    void SetUp() override {
        CallsFixture::SetUp();
        for (int i = 0; i < 2; ++i) {
            HPhoneLine line(new CPhoneLine(false));
            line.GetBody()->Release();
            m_configuration.m_configuredLines.push_back(line);
        }
        CObjDirWriteLock directory;
        configured_sim_lines::CreateConfiguredSimLines(directory, m_configuration, m_link);
    }
    void TearDown() override {
        Drain();
        OnPump([&] { m_configuration.ReleaseObjects(); });
        CallsFixture::TearDown();
    }

    CNetLine& SimLine(size_t position) { return *m_configuration.m_simLines.at(position); }
    CPhoneLine& PhoneLine(size_t position) { return *PhoneLineOf(m_configuration.m_configuredLines.at(position)); }

    // Made for each test, as the hub's start-up makes them; the objects after them register there.
    CAudioManagers m_audioManagers;
    CDatagramLink m_link;
    CHubConfiguration m_configuration;
    CTestReceiver m_receiver{m_configuration};
};

TEST_F(TestReceiverTest, ARingAndADropMoveTheSimulatedLine) {
    // On the pump, so that the line manager sees the posted events only after the checks.
    OnPump([&] {
        ASSERT_EQ(SimLine(1).GetLineState(), st::kIdle);
        EXPECT_TRUE(m_receiver.ProcessLMMessage(LineRecord(1017, 1, "201")));
        EXPECT_EQ(SimLine(1).GetLineState(), st::kInRinging);
        EXPECT_TRUE(SimLine(1).IsBound()) << "a ringing line is not handed out";
        EXPECT_STREQ(static_cast<const char*>(PhoneLine(1).GetCalledNumber().GetPlain()), "201");
        EXPECT_EQ(SimLine(0).GetLineState(), st::kIdle) << "the other line stays as it was";
    });
    OnPump([&] {
        EXPECT_TRUE(m_receiver.ProcessLMMessage(LineRecord(1018, 1)));
        EXPECT_EQ(SimLine(1).GetLineState(), st::kIdle);
        EXPECT_FALSE(SimLine(1).IsBound());
    });
}

TEST_F(TestReceiverTest, AnUnknownLineOrMessageStopsTheReceiverAndOtherKindsPass) {
    struct Case {
        const char* name;
        CMessage record;
        bool goesOn;
        const char* trace;
    };
    CMessage otherKind = LineRecord(1017, 99);
    otherKind.SetInt(MakeTag("TYPE"), 7);
    const Case cases[] = {
        {"a line beyond the list", LineRecord(1017, 99), false,
         "ERROR: ProcessLMMessage:: Invalid phone line id (99)!"},
        {"a negative line", LineRecord(1018, -1), false, "ERROR: ProcessLMMessage:: Invalid phone line id (-1)!"},
        {"a message id past the line messages", LineRecord(1021, 0), false, "ERROR: Unknown phone line message id!"},
        {"a record of another kind", otherKind, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TraceCapture trace({0});
        EXPECT_EQ(c.goesOn, m_receiver.ProcessLMMessage(c.record));
        if (c.trace != nullptr) {
            EXPECT_EQ(trace.Count(c.trace), 1);
        }
        EXPECT_EQ(SimLine(0).GetLineState(), st::kIdle);
    }
}

}  // namespace
