// The road of one call through a studio, its queues, and the free-line reports of the line
// manager as the studio lines show them.
#include "StudioTestSupport.h"

#include "objects/interfaces/tests/CallHandlingFakes.h"

#include <algorithm>

namespace calls_test {
namespace {

using Calls = std::vector<std::string>;

class StudioCallTest : public StudioFixture {
protected:
    // A studio showing "100" on lines 0 and 1, bound to the line manager, without directors.
    HStudio BindOtherStudio(const char* name) {
        auto* body = new CStudio(name, nullptr);
        const HStudio handle(body);
        body->Release();
        OnPump([&] {
            body->MapNumberToLine(CPhoneNumber("100"), 0, true);
            body->MapNumberToLine(CPhoneNumber("100"), 1, true);
        });
        lineManager->BindStudio(HStudioBase(handle));
        return handle;
    }
};

// One step of the road: what happens, the state the line shows after it, whether its timer
// went on (same category) or restarted, and the hybrid the call's audio was joined to.
struct RoadStep {
    const char* what;
    std::function<void()> act;
    uint16_t state;
    bool timerKept;
    int hybrid;  // -1: no hybrid joined by this step
};

TEST_F(StudioCallTest, OneCallFromRingToIdle) {
    const RoadStep road[] = {
        {"ring", [this] { RingCall(0); }, LINE_STATE_RINGING, false, -1},
        {"producer answers at the speaker", [this] { OnPump([&] { s->HandleSelectLine(Handle(producer), 0, 0); }); },
         LINE_STATE_SPEAKER, false, -1},
        {"producer moves it to the handset",
         [this] { OnPump([&] { s->UpdateLinesSpeakerToHandset(Handle(producer)); }); }, LINE_STATE_HANDSET, true, -1},
        {"producer holds it", [this] { OnPump([&] { s->HoldLine(Handle(producer), 0, false); }); }, LINE_STATE_HOLD,
         false, -1},
        {"producer picks it up again at the speaker",
         [this] { OnPump([&] { s->HandleSelectLine(Handle(producer), 0, 0); }); }, LINE_STATE_SPEAKER, false, -1},
        {"producer readies it for air", [this] { OnPump([&] { s->HandleSelectLine(Handle(producer), 0, 1); }); },
         LINE_STATE_READY_HOLD_NEXT, false, -1},
        {"talent takes it to air on hybrid 0", [this] { OnPump([&] { s->HandleSelectLine(Handle(talent), 0, 0); }); },
         LINE_STATE_ON_AIR, false, 0},
        {"talent locks it", [this] { OnPump([&] { s->HandleSelectLine(Handle(talent), 0, 0); }); },
         LINE_STATE_ON_AIR_LOCKED, true, -1},
        {"talent moves it to hybrid 1", [this] { OnPump([&] { s->HandleSelectLine(Handle(talent), 0, 1); }); },
         LINE_STATE_ON_AIR_LOCKED, true, 1},
        {"far end clears",
         [this] {
             OnPump([&] {
                 nets[0]->state = net_line_state::kIdle;
                 PhoneLineOf(phoneLines[0])->PostPhLineEvent(MSG_DROP_LINE);
             });
             Settle();
         },
         LINE_STATE_IDLE, false, -1},
    };
    uint32_t seconds = 0;
    for (const RoadStep& step : road) {
        SCOPED_TRACE(step.what);
        OnPump([&] { audio.Take(); });
        step.act();
        clock.Advance(5000);
        seconds = step.timerKept ? seconds + 5 : 5;
        OnPump([&] {
            EXPECT_EQ(StateOf(0), step.state) << step.what << ": " << LineStateName(StateOf(0));
            EXPECT_EQ(s->GetLine(0)->GetSecondsInState(), seconds) << step.what;
            const auto calls = audio.Take();
            if (step.hybrid >= 0) {
                const Route64* hybrid = audio.GetHybridEndpoint(hybrids[step.hybrid].get());
                bool joined = false;
                for (size_t i = 0; i + 1 < calls.size(); ++i)
                    joined = joined || (calls[i].first == "connect" && calls[i + 1].second == hybrid);
                EXPECT_TRUE(joined) << step.what << ": the call is joined to hybrid " << step.hybrid;
            }
        });
    }
    OnPump([&] {
        EXPECT_FALSE(s->GetLine(0)->GetPhoneLine().IsValid());
        EXPECT_EQ(talent->calls.back(), "state 0 1 0x0100") << "told in the column it left";
    });
}

TEST_F(StudioCallTest, TheAnsweredCallGetsItsAudioWhenThePhoneLineReportsIt) {
    RingCall(0);
    OnPump([&] {
        s->HandleSelectLine(Handle(talent), 0, 0);
        EXPECT_EQ(StateOf(0), LINE_STATE_ON_AIR);
        audio.Take();
        PhoneLineOf(phoneLines[0])->PostPhLineEvent(MSG_AUDIO_READY);
    });
    Drain();
    OnPump([&] {
        const auto calls = audio.Take();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].first, "connect");
        EXPECT_EQ(calls[0].second, nets[0]->GetRoute());
        EXPECT_EQ(calls[1].second, audio.GetHybridEndpoint(hybrids[0].get()));
        PhoneLineOf(phoneLines[0])->PostPhLineEvent(MSG_CONNECT_LINE);
    });
    // The line manager passes the event on to the studio's own message.
    Settle();
    EXPECT_EQ(audio.Count("start"), 1) << "the hybrid of the on-air call starts";
}

TEST_F(StudioCallTest, RingsQueueInOrderAndNextTakesTheOldest) {
    RingCall(0);
    RingCall(1);
    RingCall(2);
    OnPump([&] {
        EXPECT_EQ(s->GetRingQueue(), std::deque<int32_t>({0, 1, 2}));
        EXPECT_EQ(s->GetRingList(), std::deque<int32_t>({2})) << "only the position that cannot be made busy";
        s->HandleNext(Handle(producer));
        EXPECT_EQ(StateOf(0), LINE_STATE_SPEAKER);
        EXPECT_EQ(s->GetRingQueue(), std::deque<int32_t>({1, 2}));
        // The producer readies the call; the next one comes to the speaker.
        s->HandleSelectLine(Handle(producer), 0, 1);
        EXPECT_EQ(StateOf(0), LINE_STATE_READY_HOLD_NEXT);
        s->HandleNext(Handle(producer));
        EXPECT_EQ(StateOf(1), LINE_STATE_SPEAKER);
        s->HoldLine(Handle(producer), 1, true);
        EXPECT_EQ(StateOf(1), LINE_STATE_READY_HOLD) << "second in the ready queue";
        EXPECT_EQ(s->GetReadyHoldQueue(), std::deque<int32_t>({0, 1}));
        // The talent's next prefers the oldest ready call over the ringing one.
        s->HandleNext(Handle(talent));
        EXPECT_EQ(StateOf(0), LINE_STATE_ON_AIR);
        EXPECT_EQ(StateOf(1), LINE_STATE_READY_HOLD_NEXT);
        EXPECT_EQ(StateOf(2), LINE_STATE_RINGING);
    });
}

TEST_F(StudioCallTest, HoldNextAndDroppingTheReadyNextLinePromotesTheNextReadyLine) {
    RingCall(0);
    RingCall(1);
    OnPump([&] {
        s->HandleSelectLine(Handle(producer), 0, 0);
        s->HoldLine(Handle(producer), 0, true);
        s->HandleSelectLine(Handle(producer), 1, 0);
        s->HoldLine(Handle(producer), 1, true);
        EXPECT_EQ(StateOf(0), LINE_STATE_READY_HOLD_NEXT);
        EXPECT_EQ(StateOf(1), LINE_STATE_READY_HOLD);
        // A producer pressing a ready line in another column makes it the next.
        s->HandleSelectLine(Handle(producer), 1, 2);
        EXPECT_EQ(StateOf(1), LINE_STATE_READY_HOLD_NEXT);
        EXPECT_EQ(StateOf(0), LINE_STATE_READY_HOLD);
        nets[1]->state = net_line_state::kIdle;
        PhoneLineOf(phoneLines[1])->PostPhLineEvent(MSG_DROP_LINE);
    });
    Drain();
    OnPump([&] {
        EXPECT_EQ(StateOf(1), LINE_STATE_IDLE);
        EXPECT_EQ(StateOf(0), LINE_STATE_READY_HOLD_NEXT);
        EXPECT_EQ(s->GetReadyHoldQueue(), std::deque<int32_t>({0}));
    });
}

// Free-line reports of the line manager as the lines of one number show them.
struct AvailabilityCase {
    const char* name;
    int32_t available;
    int32_t used;
    uint16_t states[3];
};

const AvailabilityCase kAvailabilityCases[] = {
    {"ThreePhoneLinesAllFree", 3, 0, {LINE_STATE_IDLE, LINE_STATE_IDLE, LINE_STATE_IDLE}},
    {"TwoPhoneLinesForThreePositions", 2, 0, {LINE_STATE_IDLE, LINE_STATE_IDLE, LINE_STATE_INVALID}},
    {"TwoOfThreeUsedElsewhere", 1, 2, {LINE_STATE_IDLE, LINE_STATE_SHARED_UNAVAILABLE, LINE_STATE_SHARED_UNAVAILABLE}},
    {"BusyAll", -1, 0, {LINE_STATE_BUSY_ALL, LINE_STATE_BUSY_ALL, LINE_STATE_BUSY_ALL}},
};

class StudioAvailability : public StudioFixture, public ::testing::WithParamInterface<AvailabilityCase> {};

TEST_P(StudioAvailability, ReportSetsTheFreePositionsOfTheNumber) {
    const AvailabilityCase& report = GetParam();
    OnPump([&] { s->LMNotifyAvailableLineChange(CPhoneNumber("100"), report.available, report.used); });
    Drain();
    OnPump([&] {
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(StateOf(i), report.states[i]) << "line " << i << " " << LineStateName(StateOf(i));
    });
    // A real count afterwards brings every free position back.
    OnPump([&] { s->LMNotifyAvailableLineChange(CPhoneNumber("100"), 3, 0); });
    Drain();
    OnPump([&] {
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(StateOf(i), LINE_STATE_IDLE) << "line " << i;
    });
}

INSTANTIATE_TEST_SUITE_P(Reports, StudioAvailability, ::testing::ValuesIn(kAvailabilityCases),
                         [](const ::testing::TestParamInfo<AvailabilityCase>& info) { return info.param.name; });

TEST_F(StudioCallTest, TwoStudiosShowingOneNumberRingAtOnePositionAndSeeWhoTookTheCall) {
    const HStudio other = BindOtherStudio("Studio B");
    CStudio* second = StudioOf(other);
    PoolUpdate();
    // Studio B, bound last, is asked first and takes line 0; studio A is dictated line 0.
    RingCall(0);
    OnPump([&] {
        EXPECT_EQ(PhoneLineOf(phoneLines[0])->GetPosition(), 0);
        EXPECT_EQ(second->GetLine(0)->GetState(), LINE_STATE_RINGING);
        EXPECT_EQ(StateOf(0), LINE_STATE_RINGING);
        s->HandleSelectLine(Handle(producer), 0, 0);
        EXPECT_EQ(StateOf(0), LINE_STATE_SPEAKER);
    });
    Drain();
    OnPump([&] {
        EXPECT_EQ(second->GetLine(0)->GetState(), LINE_STATE_USED_ELSEWHERE) << "B hears A took it";
        s->LMUpdateLineState(HPhoneLineBase(phoneLines[0]), LINE_STATE_USED_ELSEWHERE);
    });
    Drain();
    OnPump([&] {
        EXPECT_EQ(StateOf(0), LINE_STATE_SPEAKER) << "A's own call is not used elsewhere";
        nets[0]->state = net_line_state::kIdle;
        PhoneLineOf(phoneLines[0])->PostPhLineEvent(MSG_DROP_LINE);
    });
    Settle();
    OnPump([&] {
        EXPECT_EQ(StateOf(0), LINE_STATE_IDLE);
        EXPECT_EQ(second->GetLine(0)->GetState(), LINE_STATE_IDLE);
    });
    lineManager->UnbindStudio(HStudioBase(other));
    Drain();
}

TEST_F(StudioCallTest, ACallWhoseStudioGoesIsHeldForEveryStudioAndAnotherStudioTakesIt) {
    const HStudio leaving = BindOtherStudio("Studio B");
    PoolUpdate();
    RingCall(0);
    OnPump([&] {
        ASSERT_TRUE(lineManager->RequestAcceptLine(true, HPhoneLineBase(phoneLines[0]), HStudioBase(leaving)));
    });
    Settle();
    OnPump([&] { EXPECT_EQ(StateOf(0), LINE_STATE_USED_ELSEWHERE); });
    lineManager->UnbindStudio(HStudioBase(leaving));
    Settle();
    OnPump([&] { EXPECT_EQ(StateOf(0), LINE_STATE_HOLD) << "A sees the call held for it"; });
    // A studio bound while the call is held (its hub started anew) shows it where it is.
    const HStudio late = BindOtherStudio("Studio C");
    Settle();
    OnPump([&] {
        EXPECT_EQ(StudioOf(late)->GetLine(0)->GetState(), LINE_STATE_HOLD);
        EXPECT_EQ(StudioOf(late)->GetLine(1)->GetState(), LINE_STATE_IDLE);
        talent->state = 0;
        s->HandleSelectLine(Handle(talent), 0, 1);
        EXPECT_EQ(StateOf(0), LINE_STATE_ON_AIR);
        EXPECT_FALSE(PhoneLineOf(phoneLines[0])->IsOnHold()) << "the line manager gave A the call";
        EXPECT_TRUE(PhoneLineOf(phoneLines[0])->GetStudio() == HStudioBase(studio));
    });
    Settle();
    OnPump([&] { EXPECT_EQ(StudioOf(late)->GetLine(0)->GetState(), LINE_STATE_USED_ELSEWHERE); });
    lineManager->UnbindStudio(HStudioBase(late));
    Drain();
}

// A line of another hub as its proxy stands here, with the caller given or none (an outgoing or
// withheld call); it counts the asks for its caller, each an exchange with its hub on the pump.
class FarCallerLine final : public test_objects::FakePhoneLine {
public:
    explicit FarCallerLine(const char* callerId) : FakePhoneLine(false), m_callerId(callerId) {}
    const char* GetClassName() const override { return "CPhoneLineProxy"; }
    bool IsKindOf(const char* name) const override { return CPhoneLineBase::IsKindOf(name); }
    CRefString GetCallerId() override {
        ++asked;
        return CRefString(m_callerId);
    }

    int asked = 0;

private:
    const char* const m_callerId;
};

// Each state change of a call on a far line asks its hub for the caller at most once for all the
// studio's directors, and not at all once the line holds the caller; a new call on the line asks
// again, and each director is still told the caller with each answered state.
TEST_F(StudioCallTest, AFarCallsCallerIsAskedAtMostOnceAStateChangeForAllDirectors) {
    RecordingDirector* assistant = AddDirector("assistant", false);
    const HNetObj withheld = test_objects::MakeStandIn<FarCallerLine>("");
    const HNetObj known = test_objects::MakeStandIn<FarCallerLine>("5551234");
    const auto asksOf = [](const HNetObj& line) { return static_cast<const FarCallerLine*>(line.GetBody())->asked; };
    const auto answersTold = [&] {
        int told = 0;
        for (const RecordingDirector* director : {producer, talent, assistant})
            told += static_cast<int>(std::count(director->calls.begin(), director->calls.end(), "answer 0 5551234"));
        return told;
    };
    OnPump([&] {
        s->GetLine(0)->SetPhoneLine(HPhoneLineBase(withheld));
        s->UpdateLineState(Handle(producer), 0, LINE_STATE_HANDSET);
        EXPECT_EQ(asksOf(withheld), 1) << "the producer's handset, the others' used elsewhere";
        s->UpdateLineState(HCallDirector(), 0, LINE_STATE_HOLD);
        EXPECT_EQ(asksOf(withheld), 2);
        s->UpdateAllLines(Handle(talent));
        EXPECT_EQ(asksOf(withheld), 3) << "only the line with a call";

        s->GetLine(0)->SetPhoneLine(HPhoneLineBase(known));
        s->UpdateLineState(HCallDirector(), 0, LINE_STATE_READY_HOLD);
        EXPECT_EQ(asksOf(known), 1) << "a new call's caller";
        EXPECT_EQ(answersTold(), 3);
        s->UpdateLineState(HCallDirector(), 0, LINE_STATE_HOLD);
        s->UpdateAllLines(Handle(talent));
        EXPECT_EQ(asksOf(known), 1) << "the caller the line holds";
        EXPECT_EQ(answersTold(), 9) << "each director at each of the three";
        s->GetLine(0)->SetPhoneLine(HPhoneLineBase());
        s->GetLine(0)->SetLineState(LINE_STATE_IDLE);
    });
}

}  // namespace
}  // namespace calls_test
