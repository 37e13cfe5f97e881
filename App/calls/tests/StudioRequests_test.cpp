// The director requests of a studio in every line state they name: what a producer and a talent
// may do with a line in each column, and what is refused.
#include "StudioTestSupport.h"

#include "foundation/TraceModules.h"
#include "testing/TraceCapture.h"

#include <algorithm>

namespace calls_test {
namespace {

enum class Who { kNobody, kProducer, kTalent };
// Each value selects one studio call in the test's switch. kHold and kHoldReady differ only in the
// ready flag passed to HoldLine, and kDrop and kDropHangUp only in the hang-up flag passed to
// DropLine.
enum class Request { kSelect, kHold, kHoldReady, kDrop, kDropHangUp, kMakeBusy, kDropActive };

// Line 0 is put in a state (with a phone line unless IDLE), owned by someone in a column; then a
// director makes a request with a column; the line ends in a state, with a trace when refused
// (none to look for where the line is said once a process).
struct RequestCase {
    // Becomes the test name through the instantiation's name generator, so each name must be
    // unique and contain only letters, digits and underscores.
    const char* name;
    uint16_t state;
    Who owner;
    int32_t lineColumn;
    Who requester;
    // Written into the requester's target before the request. For example, the
    // ProducerWithUnknownTargetIgnored row leaves a ringing line ringing only because of this
    // value.
    int32_t target;
    Request request;
    int32_t column;
    uint16_t expected;
    // A substring that must appear at least once in the captured error-log and studio traces;
    // nullptr skips the check.
    const char* trace;
};

// Short names for the two producer targets; talent rows pass CONNECT_HYBRID directly.
constexpr int32_t kSpeaker = CONNECT_SPEAKER;
constexpr int32_t kUnknown = CONNECT_UNKNOWN;

const RequestCase kRequestCases[] = {
    {"ProducerDialsOutAtItsSpeaker", LINE_STATE_IDLE, Who::kNobody, -1, Who::kProducer, kSpeaker, Request::kSelect, 0,
     LINE_STATE_SPEAKER, "Exit and wait for AudioReady!"},
    {"ProducerIdleLineInAHybridColumnIgnored", LINE_STATE_IDLE, Who::kNobody, -1, Who::kProducer, kSpeaker,
     Request::kSelect, 2, LINE_STATE_IDLE, "Line is idle. Ignored!"},
    {"TalentDialsOutOnAir", LINE_STATE_IDLE, Who::kNobody, -1, Who::kTalent, CONNECT_HYBRID, Request::kSelect, 1,
     LINE_STATE_ON_AIR, "CONNECT_HYBRID!"},
    {"TalentWithoutHybridInTheColumnRefused", LINE_STATE_IDLE, Who::kNobody, -1, Who::kTalent, CONNECT_HYBRID,
     Request::kSelect, 2, LINE_STATE_IDLE, "No hybrid for this column!"},
    {"ProducerRingingInAHybridColumnIgnored", LINE_STATE_RINGING, Who::kNobody, -1, Who::kProducer, kSpeaker,
     Request::kSelect, 2, LINE_STATE_RINGING, "Line is ringing. Ignored!"},
    {"ProducerWithUnknownTargetIgnored", LINE_STATE_RINGING, Who::kNobody, -1, Who::kProducer, kUnknown,
     Request::kSelect, 0, LINE_STATE_RINGING, "Unknown target. Ignored!"},
    {"ProducerAnswersAtItsSpeaker", LINE_STATE_RINGING, Who::kNobody, -1, Who::kProducer, kSpeaker, Request::kSelect, 0,
     LINE_STATE_SPEAKER, "HandleSelectLine(0,0)."},
    {"TalentAnswersOnAir", LINE_STATE_RINGING, Who::kNobody, -1, Who::kTalent, CONNECT_HYBRID, Request::kSelect, 0,
     LINE_STATE_ON_AIR, "Connect hybrid!"},
    {"ProducerHoldInAHybridColumnIgnored", LINE_STATE_HOLD, Who::kNobody, -1, Who::kProducer, kSpeaker,
     Request::kSelect, 1, LINE_STATE_HOLD, "Line is on regular hold. Ignored!"},
    {"TalentPicksUpAHeldCallOnAir", LINE_STATE_TALENT_HOLD, Who::kNobody, -1, Who::kTalent, CONNECT_HYBRID,
     Request::kSelect, 1, LINE_STATE_ON_AIR, "Connect hybrid!"},
    {"ProducerReadyNextInAHybridColumnIgnored", LINE_STATE_READY_HOLD_NEXT, Who::kNobody, -1, Who::kProducer, kSpeaker,
     Request::kSelect, 1, LINE_STATE_READY_HOLD_NEXT, "Line is ready next. Ignored!"},
    {"ProducerOnAirIgnored", LINE_STATE_ON_AIR, Who::kTalent, 0, Who::kProducer, kSpeaker, Request::kSelect, 0,
     LINE_STATE_ON_AIR, "Line is on-air. Ignored!"},
    {"TalentLocksTheCallInItsColumn", LINE_STATE_ON_AIR, Who::kTalent, 0, Who::kTalent, CONNECT_HYBRID,
     Request::kSelect, 0, LINE_STATE_ON_AIR_LOCKED, "ToggleLock!"},
    {"TalentUnlocksTheCallInItsColumn", LINE_STATE_ON_AIR_LOCKED, Who::kTalent, 0, Who::kTalent, CONNECT_HYBRID,
     Request::kSelect, 0, LINE_STATE_ON_AIR, "ToggleLock!"},
    {"TalentMovesTheCallToAnotherHybrid", LINE_STATE_ON_AIR, Who::kTalent, 0, Who::kTalent, CONNECT_HYBRID,
     Request::kSelect, 1, LINE_STATE_ON_AIR, "Change hybrid!"},
    {"ProducerUnlocksItsHandset", LINE_STATE_HANDSET_LOCKED, Who::kProducer, 0, Who::kProducer, kSpeaker,
     Request::kSelect, 0, LINE_STATE_HANDSET, "Line is LOCKED!"},
    {"ProducerLocksItsSpeaker", LINE_STATE_SPEAKER, Who::kProducer, 0, Who::kProducer, kSpeaker, Request::kSelect, 0,
     LINE_STATE_SPEAKER_LOCKED, "LINE_STATE_HANDSET or SPEAKER!"},
    {"ProducerReadiesItsSpeakerCallForAir", LINE_STATE_SPEAKER, Who::kProducer, 0, Who::kProducer, kSpeaker,
     Request::kSelect, 1, LINE_STATE_READY_HOLD_NEXT, "LINE_STATE_HANDSET or SPEAKER!"},
    {"TalentSeesTheProducersSpeakerCallUsedElsewhere", LINE_STATE_SPEAKER, Who::kProducer, 0, Who::kTalent,
     CONNECT_HYBRID, Request::kSelect, 0, LINE_STATE_SPEAKER, "LINE_STATE_USED_ELSEWHERE! Ignored!"},
    {"ReservedLineOfAnotherDirectorIgnored", LINE_STATE_RESERVED, Who::kProducer, 0, Who::kTalent, CONNECT_HYBRID,
     Request::kSelect, 0, LINE_STATE_RESERVED, "LINE_STATE_USED_ELSEWHERE! Ignored!"},
    {"BusyAllLineIgnored", LINE_STATE_BUSY_ALL, Who::kNobody, -1, Who::kProducer, kSpeaker, Request::kSelect, 0,
     LINE_STATE_BUSY_ALL, "LINE_STATE_BUSY_ALL! Ignored!"},
    {"SharedUnavailableLineIgnored", LINE_STATE_SHARED_UNAVAILABLE, Who::kNobody, -1, Who::kProducer, kSpeaker,
     Request::kSelect, 0, LINE_STATE_SHARED_UNAVAILABLE, "LINE_STATE_SHARED_UNAVAILABLE! Ignored!"},
    {"ProducerDropsItsOwnCall", LINE_STATE_SPEAKER, Who::kProducer, 0, Who::kProducer, kSpeaker, Request::kDrop, 0,
     LINE_STATE_IDLE, "Line 0 dropped!"},
    {"TalentCannotDropTheProducersCall", LINE_STATE_SPEAKER, Who::kProducer, 0, Who::kTalent, CONNECT_HYBRID,
     Request::kDrop, 0, LINE_STATE_SPEAKER, "is not belong to this call director!"},
    {"TalentDropsAnOnAirCall", LINE_STATE_ON_AIR, Who::kTalent, 0, Who::kTalent, CONNECT_HYBRID, Request::kDrop, 0,
     LINE_STATE_IDLE, "Line 0 dropped!"},
    {"HangingUpKeepsAnOnAirCall", LINE_STATE_ON_AIR, Who::kTalent, 0, Who::kTalent, CONNECT_HYBRID,
     Request::kDropHangUp, 0, LINE_STATE_ON_AIR, "NOT dropped!"},
    {"ProducerCannotDropAnOnAirCall", LINE_STATE_ON_AIR, Who::kTalent, 0, Who::kProducer, kSpeaker, Request::kDrop, 0,
     LINE_STATE_ON_AIR, "NOT dropped!"},
    {"HeldCallIsNotDropped", LINE_STATE_HOLD, Who::kNobody, -1, Who::kProducer, kSpeaker, Request::kDrop, 0,
     LINE_STATE_HOLD, "NOT dropped!"},
    {"ProducerCannotHoldAnOnAirCall", LINE_STATE_ON_AIR, Who::kTalent, 0, Who::kProducer, kSpeaker, Request::kHold, 0,
     LINE_STATE_ON_AIR, "Director is not TALENT"},
    {"TalentHoldsItsOnAirCall", LINE_STATE_ON_AIR, Who::kTalent, 0, Who::kTalent, CONNECT_HYBRID, Request::kHold, 0,
     LINE_STATE_TALENT_HOLD, nullptr},
    {"TalentCannotHoldTheProducersSpeakerCall", LINE_STATE_SPEAKER, Who::kProducer, 0, Who::kTalent, CONNECT_HYBRID,
     Request::kHold, 0, LINE_STATE_SPEAKER, "does not belong to requesting director"},
    {"ProducerReadiesItsHandsetCall", LINE_STATE_HANDSET, Who::kProducer, 0, Who::kProducer, kSpeaker,
     Request::kHoldReady, 0, LINE_STATE_READY_HOLD_NEXT, nullptr},
    {"RingingCallCannotBeHeld", LINE_STATE_RINGING, Who::kNobody, -1, Who::kProducer, kSpeaker, Request::kHold, 0,
     LINE_STATE_RINGING, "Ignored for this line!"},
    {"BusyAllTakesAnIdleLine", LINE_STATE_IDLE, Who::kNobody, -1, Who::kProducer, kSpeaker, Request::kMakeBusy, 0,
     LINE_STATE_BUSY_ALL, "MakeLineBusy: Line 0"},
    {"BusyAllLeavesAHeldCall", LINE_STATE_HOLD, Who::kNobody, -1, Who::kProducer, kSpeaker, Request::kMakeBusy, 0,
     LINE_STATE_HOLD, "Not made busy!"},
    {"ProducerDropInAHybridColumnIgnored", LINE_STATE_ON_AIR, Who::kTalent, 1, Who::kProducer, kSpeaker,
     Request::kDropActive, 1, LINE_STATE_ON_AIR, "Mode is PRODUCER"},
    {"TalentDropsTheCallsOfItsColumn", LINE_STATE_ON_AIR, Who::kTalent, 1, Who::kTalent, CONNECT_HYBRID,
     Request::kDropActive, 1, LINE_STATE_IDLE, "ccc"},
};

class StudioRequestTable : public StudioFixture, public ::testing::WithParamInterface<RequestCase> {
protected:
    // Any value but kProducer maps to the talent, so kNobody must never reach this call. The test
    // only calls it for owners after filtering kNobody out, and no row names kNobody as requester.
    RecordingDirector* Director(Who who) { return who == Who::kProducer ? producer : talent; }
};

TEST_P(StudioRequestTable, RequestInStateEndsInTheExpectedState) {
    const RequestCase& row = GetParam();
    // The capture is opened before the pump so that it collects the traces written inside OnPump
    // by every request path below.
    TraceCapture trace({trace_modules::kAllErrorLog.number, trace_modules::kStudio.number});
    OnPump([&] {
        CStudioLine& line = *s->GetLine(0);
        // An idle line keeps no phone line, so IDLE rows exercise the dial-out paths of
        // HandleSelectLine.
        if (row.state != LINE_STATE_IDLE) {
            nets[0]->state = row.state == LINE_STATE_RINGING ? net_line_state::kInRinging : net_line_state::kConnected;
            nets[0]->incoming = true;
            nets[0]->called = "100";
            line.SetPhoneLine(HPhoneLineBase(phoneLines[0]));
        }
        line.SetLineState(row.state);
        if (row.owner != Who::kNobody)
            line.SetOwner(Handle(Director(row.owner)));
        line.SetColumn(row.lineColumn);
        RecordingDirector* requester = Director(row.requester);
        // Setting the target before the switch lets the studio read it during the request itself.
        requester->target = row.target;
        const HCallDirector director = Handle(requester);
        switch (row.request) {
        case Request::kSelect:
            s->HandleSelectLine(director, 0, row.column);
            break;
        case Request::kHold:
            s->HoldLine(director, 0, false);
            break;
        case Request::kHoldReady:
            s->HoldLine(director, 0, true);
            break;
        case Request::kDrop:
            s->DropLine(director, 0, false);
            break;
        case Request::kDropHangUp:
            s->DropLine(director, 0, true);
            break;
        case Request::kMakeBusy:
            s->MakeLineBusy(director, 0);
            break;
        case Request::kDropActive:
            // Only the column comes from the row here; the other two arguments are fixed for every
            // kDropActive case.
            s->HandleDropActive(director, false, row.column, -1);
            break;
        }
        // On failure, the state name is printed next to the numeric comparison.
        EXPECT_EQ(line.GetState(), row.expected) << LineStateName(line.GetState());
    });
    // Holding a call without music on hold is said once a process, so whether this case says it
    // depends on the cases run before it: the state it ends in shows the path.
    if (row.trace == nullptr)
        return;
    // EXPECT_GE, because one request can write the same trace line more than once.
    EXPECT_GE(trace.Count(row.trace), 1) << "no trace line with \"" << row.trace << "\"";
}

INSTANTIATE_TEST_SUITE_P(Requests, StudioRequestTable, ::testing::ValuesIn(kRequestCases),
                         [](const ::testing::TestParamInfo<RequestCase>& info) { return info.param.name; });

class StudioRequestTest : public StudioFixture {};

TEST_F(StudioRequestTest, BusyAllTogglesTheLinesThatCanBeMadeBusyAndTheNumberAtTheLineManager) {
    OnPump([&] {
        s->HandleToggleBusyAll(Handle(producer));
        EXPECT_TRUE(s->IsBusyAll());
        EXPECT_EQ(StateOf(0), LINE_STATE_BUSY_ALL);
        EXPECT_EQ(StateOf(1), LINE_STATE_BUSY_ALL);
        EXPECT_EQ(StateOf(2), LINE_STATE_IDLE) << "a position that cannot be made busy";
        EXPECT_EQ(producer->calls.front(), "busyall 1");
        EXPECT_TRUE(lineManager->FindEntry(CPhoneNumber("100"))->m_bBusyAll);
        EXPECT_EQ(nets[0]->ops.back(), "busyout 1");
    });
    // Settle runs the work that the toggle posted before the next pump checks or toggles again.
    Settle();
    OnPump([&] {
        s->HandleToggleBusyAll(Handle(producer));
        EXPECT_FALSE(lineManager->FindEntry(CPhoneNumber("100"))->m_bBusyAll);
    });
    Settle();
    OnPump([&] {
        EXPECT_EQ(StateOf(0), LINE_STATE_IDLE);
        EXPECT_EQ(StateOf(1), LINE_STATE_IDLE);
    });
}

TEST_F(StudioRequestTest, DropWhileBusyAllLeavesAPositionThatCanBeMadeBusyBusy) {
    RingCall(0);
    RingCall(1);
    RingCall(2);
    OnPump([&] {
        s->HandleSelectLine(Handle(producer), 0, 0);
        s->HoldLine(Handle(producer), 0, false);
        s->HandleSelectLine(Handle(producer), 2, 0);
        EXPECT_EQ(StateOf(2), LINE_STATE_SPEAKER);
        s->HandleToggleBusyAll(Handle(talent));
        EXPECT_EQ(StateOf(1), LINE_STATE_BUSY_ALL) << "the ringing call was refused";
        EXPECT_NE(std::find(nets[1]->ops.begin(), nets[1]->ops.end(), "accept 0"), nets[1]->ops.end());
        s->DropLine(Handle(producer), 2, false);
        EXPECT_EQ(StateOf(2), LINE_STATE_IDLE) << "cannot be made busy";
        // The network line goes idle before the drop event is posted, and the studio handles that
        // event only during Settle.
        nets[0]->state = net_line_state::kIdle;
        PhoneLineOf(phoneLines[0])->PostPhLineEvent(MSG_DROP_LINE);
    });
    Settle();
    OnPump([&] { EXPECT_EQ(StateOf(0), LINE_STATE_BUSY_ALL); });
}

// The talent's state 1 and handset target, passed through UpdateLinesHybridToDirector, move its
// on-air call in column 0 to the handset and mark the line as moved from air. Selecting the line
// again puts it back on air and clears that mark.
TEST_F(StudioRequestTest, TalentHandsetTakesColumnZeroCallsFromAirAndGivesThemBack) {
    RingCall(0);
    OnPump([&] {
        s->HandleSelectLine(Handle(talent), 0, 0);
        ASSERT_EQ(StateOf(0), LINE_STATE_ON_AIR);
        talent->state = 1;
        talent->target = CONNECT_HANDSET;
        s->UpdateLinesHybridToDirector(Handle(talent));
        EXPECT_EQ(StateOf(0), LINE_STATE_HANDSET);
        EXPECT_TRUE(s->GetLine(0)->WasMovedFromAir());
        s->HandleSelectLine(Handle(talent), 0, 0);
        EXPECT_EQ(StateOf(0), LINE_STATE_ON_AIR);
        EXPECT_FALSE(s->GetLine(0)->WasMovedFromAir());
    });
}

// The delay dump reaches both directors, but the text with 1 and 3 reaches only the talent; the
// producer records the dump alone.
TEST_F(StudioRequestTest, DelayDumpAndTextReachTheDirectors) {
    OnPump([&] {
        s->HandleDelayDump(Handle(producer), true);
        s->HandlePostText(Handle(producer), 1, 3, "caller on 3");
        EXPECT_EQ(producer->calls, std::vector<std::string>({"delaydump 1"}));
        EXPECT_EQ(talent->calls, std::vector<std::string>({"delaydump 1", "text 3 caller on 3"}));
    });
}

// A ringing line made busy refuses its call at the line manager and leaves the ring queue; it is
// BUSY_ALL at once unless a line that cannot be made busy (line 2) still rings.
TEST_F(StudioRequestTest, MakingARingingLineBusyRefusesTheCall) {
    RingCall(0);
    RingCall(1);
    RingCall(2);
    OnPump([&] {
        testing_support::TraceCapture trace({trace_modules::kStudio.number});
        s->MakeLineBusy(Handle(producer), 0);
        EXPECT_EQ(trace.Count("-++-CStudio::MakeLineBusy: Line 0 LINE_STATE_RINGING! Reject call!"), 1);
        // The fake network line records the refusal as "accept 0".
        EXPECT_EQ(nets[0]->ops.back(), "accept 0") << "refused as user busy";
        EXPECT_EQ(StateOf(0), LINE_STATE_RINGING) << "line 2, which cannot be made busy, still rings";
        s->HandleSelectLine(Handle(producer), 2, 0);
        ASSERT_EQ(StateOf(2), LINE_STATE_SPEAKER);
        s->MakeLineBusy(Handle(producer), 1);
        EXPECT_EQ(nets[1]->ops.back(), "accept 0");
        EXPECT_EQ(StateOf(1), LINE_STATE_BUSY_ALL) << "no line that cannot be made busy rings any more";
    });
}

// The outside-line key: the studio seizes another phone line for the line's number, the studio
// line takes it and the phone line it had is dropped. Asked again for that line, the line manager
// answers with the line the studio holds there, which stays; another line finds none free and
// keeps its own.
TEST_F(StudioRequestTest, AnOutsideLineReplacesTheLinesPhoneLine) {
    RingCall(0);
    RingCall(1);
    OnPump([&] {
        ASSERT_EQ(s->GetLine(0)->GetPhoneLine(), HPhoneLineBase(phoneLines[0]));
        ASSERT_EQ(s->GetLine(1)->GetPhoneLine(), HPhoneLineBase(phoneLines[1]));
        // Clearing the recorded operations leaves only those caused by the outside-line request.
        nets[0]->ops.clear();
        s->CDRequestOutsideLine(Handle(producer), 0);
        EXPECT_EQ(s->GetLine(0)->GetPhoneLine(), HPhoneLineBase(phoneLines[2]));
        EXPECT_EQ(nets[0]->ops, std::vector<std::string>({"disconnect"})) << "the old phone line is dropped";

        // Marking every network line connected leaves no phone line free for the requests that
        // follow.
        for (FakeNetLine* net : nets) {
            net->state = net_line_state::kConnected;
            net->ops.clear();
        }
        s->CDRequestOutsideLine(Handle(producer), 0);
        EXPECT_EQ(s->GetLine(0)->GetPhoneLine(), HPhoneLineBase(phoneLines[2]));
        EXPECT_TRUE(nets[2]->ops.empty()) << "neither seized a second time nor dropped";

        testing_support::TraceCapture trace({trace_modules::kStudio.number});
        s->CDRequestOutsideLine(Handle(producer), 1);
        EXPECT_EQ(trace.Count("CStudio::CDRequestOutsideLine: Unable to get outside line!"), 1);
        EXPECT_EQ(s->GetLine(1)->GetPhoneLine(), HPhoneLineBase(phoneLines[1]));
        for (FakeNetLine* net : nets)
            EXPECT_TRUE(net->ops.empty());
    });
}

}  // namespace
}  // namespace calls_test
