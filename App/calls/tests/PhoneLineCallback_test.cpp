// The line-state callback: which line-manager event each network-line state change or B-channel
// report posts, and the states that post nothing (accept, the passing states of a call, unknown
// and far-end busy), each with its trace line or none.
#include "CallsTestSupport.h"

#include "NetAccess/NetLine.h"
#include "NetAccess/tests/LineTestSupport.h"
#include "calls/PhoneLineCallback.h"
#include "foundation/TraceModules.h"
#include "testing/TraceCapture.h"

namespace calls_test {
namespace {

// Each test gets a phone line attached to an idle network line, so the callback can reach the
// phone line from the network line an event names.
class PhoneLineCallbackTest : public CallsFixture {
protected:
    void SetUp() override {
        CallsFixture::SetUp();
        m_phoneLine = HPhoneLine(new CPhoneLine(false));
        m_phoneLine.GetBody()->Release();
        m_line.SetPhoneLine(m_phoneLine);
    }
    // The phone line is detached first, then posted events are settled before the handle is
    // released, so anything the test posted is handled while the phone line still exists.
    void TearDown() override {
        m_line.SetPhoneLine(HPhoneLine());
        Settle();
        m_phoneLine.Release();
        CallsFixture::TearDown();
    }

    CPhoneLineCallback m_callback;
    netaccess_test::IdleNetLine m_line;
    HPhoneLine m_phoneLine;
};

TEST_F(PhoneLineCallbackTest, EachReportPostsItsEventOrNothing) {
    // One report fed to the callback and what must follow. An event of 0 with a null trace means
    // the callback must neither post nor trace.
    struct Case {
        uint8_t kind;
        int32_t state;
        int32_t event;      // 0 for none
        const char* trace;  // null for none
    };
    // States 0 and 14 trace nothing, and state 2 posts a drop without a trace. The last row's kind
    // is outside the three named kinds, so it must post and trace nothing.
    const Case cases[] = {
        {kLineEventStateChange, 0, 0, nullptr},
        {kLineEventStateChange, 1, MSG_DROP_LINE, "PHFmessage_send: ls_notready"},
        {kLineEventStateChange, 2, MSG_DROP_LINE, nullptr},
        {kLineEventStateChange, 3, MSG_DROP_LINE, "PHFmessage_send: ls_idle"},
        {kLineEventStateChange, 4, MSG_RING_LINE, "PHFmessage_send: ls_inring"},
        {kLineEventStateChange, 5, 0, "PHFmessage_send: ls_accept"},
        {kLineEventStateChange, 6, MSG_CONNECT_LINE, "PHFmessage_send: ls_connect"},
        {kLineEventStateChange, 7, 0, "PHFmessage_send: ls_disc"},
        {kLineEventStateChange, 8, 0, "PHFmessage_send: ls_seizepend"},
        {kLineEventStateChange, 9, 0, "PHFmessage_send: ls_seized"},
        {kLineEventStateChange, 10, 0, "PHFmessage_send: ls_proceed"},
        {kLineEventStateChange, 11, 0, "PHFmessage_send: ls_outring"},
        {kLineEventStateChange, 12, 0, "PHFmessage_send: ls_suspend"},
        {kLineEventStateChange, 13, 0, "PHFmessage_send: ls_resume"},
        {kLineEventStateChange, 14, 0, nullptr},
        {kLineEventBAvailable, 0, MSG_AUDIO_READY, "PHFmessage_send: ls_Bavail"},
        {kLineEventBUnavailable, 0, MSG_AUDIO_CLEAR, "PHFmessage_send: ls_Bunavail"},
        {7, 0, 0, nullptr},
    };
    // A fresh capture per case counts only this report's lines. Any posted event traces one
    // "CApp::PhLineEvent, event=<n>" line, so the prefix count shows whether something was posted
    // and the full string shows which event.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << ", state " << c.state);
        testing_support::TraceCapture trace(
            {trace_modules::kPhfMessageSend.number, trace_modules::kApplication.number});
        NetLineEvent event;
        event.line = &m_line;
        event.kind = c.kind;
        event.newState = c.state;
        m_callback.PHFmessage_send(event);
        EXPECT_EQ(trace.Count("CApp::PhLineEvent, event="), c.event == 0 ? 0 : 1);
        if (c.event != 0) {
            EXPECT_EQ(trace.Count("CApp::PhLineEvent, event=" + std::to_string(c.event)), 1);
        }
        EXPECT_EQ(trace.Count("PHFmessage_send: ls_"), c.trace == nullptr ? 0 : 1);
        if (c.trace != nullptr) {
            EXPECT_EQ(trace.Count(c.trace), 1);
        }
        // Settling here runs the posted event before the next case, so it cannot reach the next
        // capture.
        Settle();
    }
}

// The network line has no phone line, so the callback has nowhere to post. It traces that the line
// is not associated, and no application event follows even for a ringing state.
TEST_F(PhoneLineCallbackTest, ALineWithoutAPhoneLineIsTracedAndPostsNothing) {
    netaccess_test::IdleNetLine alone;
    testing_support::TraceCapture trace({0, trace_modules::kApplication.number});
    NetLineEvent event;
    event.line = &alone;
    event.newState = 4;
    m_callback.PHFmessage_send(event);
    EXPECT_EQ(trace.Count("PHFmessage_send: PHTline object is not associated to application!"), 1);
    EXPECT_EQ(trace.Count("CApp::PhLineEvent"), 0);
}

}  // namespace
}  // namespace calls_test
