// A studio of another hub is asked to ring off the application pump: other rings go on while its
// answer is out, the answer continues the offer where it stopped, and an answer that comes after
// the call rang off, rang again or was taken no longer counts: a position it took is dropped
// again, or the far studio is told how the call stands.
#include "FarStudioFixture.h"

#include "foundation/TraceModules.h"
#include "testing/BoundedWait.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace calls_test {
namespace {

using Calls = std::vector<std::string>;

class FarRingTest : public FarStudioFixture {
protected:
    // The line rang off and rings again before the pump saw the drop.
    void RingOffAndAgain(FakeNetLine* net, const HPhoneLine& line) {
        OnPump([&] {
            net->state = net_line_state::kIdle;
            PhoneLineOf(line)->PostPhLineEvent(MSG_DROP_LINE);
            net->state = net_line_state::kInRinging;
            PhoneLineOf(line)->PostPhLineEvent(MSG_RING_LINE);
        });
        Drain();
    }
    // A line for "100" that a studio of this hub shows too rings; the far studio, bound last and
    // so asked first, holds its answer.
    struct HeldRing {
        FakeNetLine* net = nullptr;
        HPhoneLine line;
        RecordingStudio* local = nullptr;
    };
    HeldRing RingWhileTheFarAnswerIsHeld() {
        HeldRing ring;
        ring.line = AddLine({"100"}, ring.net);
        ring.local = AddStudio({{"100"}});
        BindFarStudio();
        PoolUpdate();
        far->SetAnswer(-1, true);
        OnPump([&] {
            ring.local->calls.clear();
            ring.local->answers = {0};
        });
        Ring(ring.line, ring.net, "100");
        EXPECT_EQ(far->WaitForCalls(1), Calls({"ring -1"}));
        return ring;
    }
    void RingOff(FakeNetLine* net, const HPhoneLine& line) {
        OnPump([&] {
            net->state = net_line_state::kIdle;
            PhoneLineOf(line)->PostPhLineEvent(MSG_DROP_LINE);
        });
        Drain();
    }
};

TEST_F(FarRingTest, OtherRingsGoOnWhileAFarAnswerIsOutAndTheAnswerContinuesTheOffer) {
    FakeNetLine* net = nullptr;
    FakeNetLine* otherNet = nullptr;
    const HPhoneLine line = AddLine({"100"}, net);
    const HPhoneLine other = AddLine({"200"}, otherNet);
    RecordingStudio* local = AddStudio({{"100"}});
    RecordingStudio* second = AddStudio({{"200"}});
    BindFarStudio();
    PoolUpdate();
    far->SetAnswer(-1, true);
    OnPump([&] {
        local->calls.clear();
        second->calls.clear();
        second->answers = {0};
    });
    Ring(line, net, "100");
    EXPECT_EQ(far->WaitForCalls(1), Calls({"ring -1"})) << "the far studio, bound last, is asked first";
    Ring(other, otherNet, "200");
    OnPump([&] {
        EXPECT_EQ(second->calls, Calls({"ring -1"})) << "rang while the far answer was out";
        EXPECT_EQ(otherNet->ops, Calls({"accept 2"}));
        EXPECT_TRUE(local->calls.empty()) << "the local studio of the first call waits its turn";
        EXPECT_TRUE(net->ops.empty()) << "no alert before the far studio answered";
    });
    ASSERT_TRUE(far->Answer(3));
    ASSERT_TRUE(WaitOnPump([&] { return !net->ops.empty(); }));
    OnPump([&] {
        EXPECT_EQ(local->calls, Calls({"ring 3"})) << "dictated the far studio's position";
        EXPECT_EQ(PhoneLineOf(line)->GetPosition(), 3);
        EXPECT_EQ(net->ops, Calls({"accept 2"}));
    });
    EXPECT_EQ(audio.Count("ring"), 2);
}

// What the far studio answered after the caller hung up, and what it hears next: a position it
// took is dropped again, before the ring of the next call on its hub.
struct LateAnswerCase {
    const char* name;
    int32_t answer;
    Calls expected;
};

const LateAnswerCase kLateAnswerCases[] = {
    {"PositionTakenIsDroppedAgain", 2, {"ring -1", "drop -1", "drop -1", "ring -1"}},
    {"NoPositionLeavesNothingToDrop", -1, {"ring -1", "drop -1", "ring -1"}},
};

class LateAnswerTable : public FarRingTest, public ::testing::WithParamInterface<LateAnswerCase> {};

TEST_P(LateAnswerTable, AnswerAfterTheCallerHungUpIsDiscarded) {
    FakeNetLine* net = nullptr;
    FakeNetLine* nextNet = nullptr;
    const HPhoneLine line = AddLine({"100"}, net);
    const HPhoneLine next = AddLine({"100"}, nextNet);
    BindFarStudio();
    PoolUpdate();
    far->SetAnswer(-1, true);
    Ring(line, net, "100");
    EXPECT_EQ(far->WaitForCalls(1), Calls({"ring -1"}));
    RingOff(net, line);
    EXPECT_EQ(far->WaitForCalls(2), Calls({"ring -1", "drop -1"})) << "the drop goes to the far studio at once";
    TraceCapture trace({trace_modules::kLineManager.number});
    ASSERT_TRUE(far->Answer(GetParam().answer));
    ASSERT_TRUE(WaitOnPump([&] { return trace.Count("Late answer") == 1; }));
    far->SetAnswer(0, false);
    Ring(next, nextNet, "100");
    EXPECT_EQ(far->WaitForCalls(GetParam().expected.size()), GetParam().expected);
    OnPump([&] {
        EXPECT_TRUE(net->ops.empty()) << "the gone call is neither alerted nor refused";
        EXPECT_EQ(PhoneLineOf(line)->GetPosition(), CPhoneLine::kNoPosition);
        EXPECT_FALSE(lineManager->FindEntry(CPhoneNumber("100"))->m_bTempBusy);
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, LateAnswerTable, ::testing::ValuesIn(kLateAnswerCases),
                         [](const ::testing::TestParamInfo<LateAnswerCase>& info) { return info.param.name; });

// A far hub that never answers the ring may still have rung its studio: once the request has run
// out of its tries, that studio is told to drop the line and the offer goes on to the next. The
// call still rings, so once it has its position the far studio is rung again behind the drop.
TEST_F(FarRingTest, AFarRingThatRunsOutOfTriesIsDroppedThereTheOfferGoesOnAndTheStudioIsRungAgain) {
    const HeldRing ring = RingWhileTheFarAnswerIsHeld();
    // The request's tries run by the test's clock, which moves on until they are spent.
    ASSERT_TRUE(testing_support::BecomesTrue([&] {
        clock.Advance(100);
        return far->CallCount() >= 2;
    }));
    ASSERT_TRUE(WaitOnPump([&] { return !ring.net->ops.empty(); }));
    OnPump([&] {
        // The clock may pass a pool update meanwhile, whose count the local studio hears too.
        Calls rings;
        std::ranges::copy_if(ring.local->calls, std::back_inserter(rings),
                             [](const std::string& call) { return !call.starts_with("avail "); });
        EXPECT_EQ(rings, Calls({"ring -1"})) << "the offer went on";
        EXPECT_EQ(ring.net->ops, Calls({"accept 2"}));
        EXPECT_EQ(PhoneLineOf(ring.line)->GetPosition(), 0);
    });
    EXPECT_EQ(far->WaitForCalls(3), Calls({"ring -1", "drop -1", "ring 0"}))
        << "rung again at the call's position, behind the drop";
    TraceCapture trace({trace_modules::kLineManager.number});
    ASSERT_TRUE(far->Answer(-1)) << "the first ring, given up long since";
    ASSERT_TRUE(far->Answer(0));
    ASSERT_TRUE(WaitOnPump([&] { return trace.Count("answers 0") == 1; }));
    OnPump([&] {
        EXPECT_TRUE(lineManager->RequestAcceptLine(true, HPhoneLineBase(ring.line), HStudioBase(farProxy)))
            << "once it answered the ring again, the studio's accept takes the call";
        EXPECT_EQ(ring.net->ops, Calls({"accept 2", "accept 1"}));
        EXPECT_EQ(ring.local->calls.back(), "state 0x0E20") << "the local studio hears it is used elsewhere";
    });
    EXPECT_EQ(far->CallCount(), 3u);
}

// The far studio may have shown the ring whose answer never came, and its producer pressed it
// before the drop reached it: that drop, read there after the answer to the press, would take the
// call from it. Until it has answered the ring that follows the drop, its accept is refused, and
// the call rings on.
TEST_F(FarRingTest, AcceptOfARingTheFarStudioWasToldToDropIsRefusedUntilItAnswersTheRingAgain) {
    const HeldRing ring = RingWhileTheFarAnswerIsHeld();
    ASSERT_TRUE(testing_support::BecomesTrue([&] {
        clock.Advance(100);
        return far->CallCount() >= 2;
    }));
    EXPECT_EQ(far->WaitForCalls(3), Calls({"ring -1", "drop -1", "ring 0"}));
    TraceCapture trace({trace_modules::kLineManager.number});
    const HPhoneLineBase line(ring.line);
    const HStudioBase pressing(farProxy);
    OnPump([&] {
        EXPECT_FALSE(lineManager->RequestAcceptLine(true, line, pressing));
        EXPECT_EQ(ring.net->ops, Calls({"accept 2"})) << "the refused accept left the call ringing";
        EXPECT_FALSE(PhoneLineOf(ring.line)->GetStudio().IsValid());
    });
    ASSERT_TRUE(far->Answer(-1)) << "the first ring, given up long since";
    ASSERT_TRUE(far->Answer(0));
    ASSERT_TRUE(WaitOnPump([&] { return trace.Count("answers 0") == 1; }));
    OnPump([&] {
        EXPECT_TRUE(lineManager->RequestAcceptLine(true, line, pressing));
        EXPECT_EQ(ring.net->ops, Calls({"accept 2", "accept 1"}));
        EXPECT_EQ(PhoneLineOf(ring.line)->GetStudio(), pressing);
    });
    EXPECT_EQ(far->CallCount(), 3u) << "no ring beside the one already out";
}

TEST_F(FarRingTest, ACallRingingAgainWaitsUntilTheLastCallsFarAnswerIsUndone) {
    FakeNetLine* net = nullptr;
    const HPhoneLine line = AddLine({"100"}, net);
    BindFarStudio();
    PoolUpdate();
    far->SetAnswer(-1, true);
    Ring(line, net, "100");
    EXPECT_EQ(far->WaitForCalls(1), Calls({"ring -1"}));
    RingOffAndAgain(net, line);
    ASSERT_TRUE(far->Answer(2));
    EXPECT_EQ(far->WaitForCalls(3), Calls({"ring -1", "drop -1", "ring -1"}))
        << "the late position is dropped before the new call rings";
    ASSERT_TRUE(far->Answer(1));
    ASSERT_TRUE(WaitOnPump([&] { return !net->ops.empty(); }));
    OnPump([&] {
        EXPECT_EQ(net->ops, Calls({"accept 2"})) << "the new call is alerted once";
        EXPECT_EQ(PhoneLineOf(line)->GetPosition(), 1);
        EXPECT_EQ(PhoneLineOf(line)->GetCounters().incoming, 2u);
    });
}

TEST_F(FarRingTest, CallTakenWhileTheFarAnswerIsOutIsNotAlertedAndTheFarStudioHearsItIsUsedElsewhere) {
    FakeNetLine* net = nullptr;
    const HPhoneLine line = AddLine({"100"}, net);
    BindFarStudio();
    RecordingStudio* local = AddStudio({{"100"}});
    PoolUpdate();
    far->SetAnswer(-1, true);
    OnPump([&] { local->answers = {4}; });
    Ring(line, net, "100");
    EXPECT_EQ(far->WaitForCalls(1), Calls({"ring 4"})) << "dictated the local studio's position";
    OnPump([&] { EXPECT_TRUE(lineManager->RequestAcceptLine(true, HPhoneLineBase(line), HStudioBase(local))); });
    EXPECT_EQ(far->WaitForCalls(2), Calls({"ring 4", "state 0x0E20"}));
    ASSERT_TRUE(far->Answer(4));
    EXPECT_EQ(far->WaitForCalls(3), Calls({"ring 4", "state 0x0E20", "state 0x0E20"}))
        << "told again after its late ring";
    OnPump([&] {
        EXPECT_EQ(net->ops, Calls({"accept 1"})) << "answered, never alerted";
        EXPECT_EQ(PhoneLineOf(line)->GetStudio(), HStudioBase(local));
    });
    EXPECT_EQ(audio.Count("ring"), 0);
}

TEST_F(FarRingTest, StudioThatUnbindsWhileAFarAnswerIsOutIsNotAsked) {
    const HeldRing ring = RingWhileTheFarAnswerIsHeld();
    lineManager->UnbindStudio(HStudioBase(static_cast<CStudioBase*>(ring.local)));
    Drain();
    ASSERT_TRUE(far->Answer(-1));
    ASSERT_TRUE(WaitOnPump([&] { return !ring.net->ops.empty(); }));
    OnPump([&] {
        EXPECT_TRUE(ring.local->calls.empty());
        EXPECT_EQ(ring.net->ops, Calls({"accept 0"})) << "no studio took it";
        EXPECT_TRUE(lineManager->FindEntry(CPhoneNumber("100"))->m_bTempBusy);
    });
}

TEST_F(FarRingTest, FarStudioBoundWhileALineRingsIsToldOffThePumpAndItsLateRingIsDropped) {
    FakeNetLine* net = nullptr;
    const HPhoneLine line = AddLine({"100"}, net);
    RecordingStudio* local = AddStudio({{"100"}});
    PoolUpdate();
    OnPump([&] { local->answers = {5}; });
    Ring(line, net, "100");
    far->SetAnswer(-1, true);
    BindFarStudio();
    EXPECT_EQ(far->WaitForCalls(1), Calls({"ring 5"}));
    RingOff(net, line);
    EXPECT_EQ(far->WaitForCalls(2), Calls({"ring 5", "drop 5"}));
    ASSERT_TRUE(far->Answer(5));
    EXPECT_EQ(far->WaitForCalls(3), Calls({"ring 5", "drop 5", "drop -1"})) << "its late ring is dropped again";
}

}  // namespace
}  // namespace calls_test
