// A studio shows what the line manager that owns a call says of it, whatever became of the
// studio's own request: an accept that failed while the call still rings leaves the call offered;
// an accept that failed here but was carried out there (its answer given up) makes the call the
// studio's own when the line manager tells it of the connect; and a drop from another hub's line
// manager is done before the ring of the same line that it sends next.
#include "StudioTestSupport.h"

#include "foundation/Message.h"
#include "foundation/TraceModules.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/ObjectRef.h"
#include "objects/interfaces/StudioRequests.h"
#include "testing/TraceCapture.h"

#include <algorithm>

namespace calls_test {
namespace {

using Calls = std::vector<std::string>;

class StudioFollowsLineManagerTest : public StudioFixture {
protected:
    // The producer presses the ringing line 0 and its accept fails: the network refuses it here,
    // as a board hub refuses one read after its asker gave up.
    void PressAndFail() {
        RingCall(0);
        OnPump([&] {
            nets[0]->result = 2;
            ClearCalls();
            testing_support::TraceCapture trace({trace_modules::kStudio.number});
            s->HandleSelectLine(Handle(producer), 0, 0);
            EXPECT_EQ(trace.Count("Accept failed!"), 1);
            nets[0]->result = 0;
        });
    }
    bool WasRung(const RecordingDirector& director) const {
        return std::count(director.calls.begin(), director.calls.end(), "ring 0") == 1;
    }
};

TEST_F(StudioFollowsLineManagerTest, AnAcceptThatFailedWhileTheCallRingsLeavesTheCallOffered) {
    PressAndFail();
    OnPump([&] {
        EXPECT_EQ(StateOf(0), LINE_STATE_RINGING);
        EXPECT_TRUE(WasRung(*producer) && WasRung(*talent)) << "every console is rung again";
        EXPECT_EQ(s->GetRingQueue(), std::deque<int32_t>({0}));
        // The next press of "next" takes it.
        s->HandleNext(Handle(producer));
        EXPECT_EQ(StateOf(0), LINE_STATE_SPEAKER);
        EXPECT_EQ(PhoneLineOf(phoneLines[0])->GetStudio(), HStudioBase(studio));
    });
}

// What reaches the studio first once the line manager carried out the accept that failed here:
// the network's connect of the call, or the producer's press again.
struct LateAcceptCase {
    const char* name;
    bool connectFirst;
};

const LateAcceptCase kLateAcceptCases[] = {{"ConnectThenPress", true}, {"PressThenConnect", false}};

class LateAcceptTable : public StudioFollowsLineManagerTest, public ::testing::WithParamInterface<LateAcceptCase> {
protected:
    void Connect() {
        OnPump([&] { PhoneLineOf(phoneLines[0])->PostPhLineEvent(MSG_CONNECT_LINE); });
        Settle();
    }
};

TEST_P(LateAcceptTable, TheCallAcceptedAfterItsAnswerWasGivenUpIsTheStudiosToAirOrDrop) {
    PressAndFail();
    OnPump([&] {
        ASSERT_TRUE(lineManager->RequestAcceptLine(true, HPhoneLineBase(phoneLines[0]), HStudioBase(studio)));
        nets[0]->ops.clear();
    });
    if (GetParam().connectFirst) {
        Connect();
        OnPump([&] {
            EXPECT_EQ(StateOf(0), LINE_STATE_HOLD) << "the studio's own call, held for its directors";
            EXPECT_EQ(s->GetHoldQueue(), std::deque<int32_t>({0}));
            EXPECT_TRUE(s->GetRingQueue().empty());
        });
    }
    OnPump([&] {
        s->HandleSelectLine(Handle(producer), 0, 0);
        EXPECT_EQ(StateOf(0), LINE_STATE_SPEAKER);
        EXPECT_EQ(s->GetLine(0)->GetOwner(), Handle(producer));
    });
    if (!GetParam().connectFirst)
        Connect();
    OnPump([&] {
        EXPECT_EQ(StateOf(0), LINE_STATE_SPEAKER);
        EXPECT_EQ(PhoneLineOf(phoneLines[0])->GetStudio(), HStudioBase(studio));
        EXPECT_TRUE(nets[0]->ops.empty()) << "the call was answered once";
        s->DropLine(Handle(producer), 0, false);
        EXPECT_EQ(StateOf(0), LINE_STATE_IDLE);
        EXPECT_EQ(nets[0]->ops, Calls({"disconnect"}));
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, LateAcceptTable, ::testing::ValuesIn(kLateAcceptCases),
                         [](const ::testing::TestParamInfo<LateAcceptCase>& info) { return info.param.name; });

// A request of another hub's line manager naming phone line 0, as the studio service hands it over.
void DeliverForLine(CStudio& studio, uint32_t id, const HPhoneLine& line) {
    CMessage request(16, 16);
    request.SetId(id);
    EXPECT_TRUE(SetObjectRef(request, MakeTag("PLN"), HPhoneLineBase(line)));
    EXPECT_TRUE(request.SetString(MakeTag("CNUM"), CPhoneNumber("100")));
    studio.Dispatch(request);
}

// The line manager of another hub tells the studio to drop a ringing line and rings it again at
// once (the ring's first answer never reached it): the two requests come one behind the other,
// and the studio shows the ring.
TEST_F(StudioFollowsLineManagerTest, AFarDropIsDoneBeforeTheRingOfTheSameLineThatFollowsIt) {
    RingCall(0);
    {
        CObjDirWriteLock directory;
        ASSERT_TRUE(directory->RegisterObj(HNetObj(phoneLines[0]), 0));
    }
    OnPump([&] { ClearCalls(); });
    DeliverForLine(*s, kDropLineRequest, phoneLines[0]);
    DeliverForLine(*s, kRingLineRequest, phoneLines[0]);
    Settle();
    OnPump([&] {
        EXPECT_EQ(StateOf(0), LINE_STATE_RINGING);
        EXPECT_EQ(s->GetLine(0)->GetPhoneLine(), HPhoneLineBase(phoneLines[0]));
        EXPECT_EQ(s->GetRingQueue(), std::deque<int32_t>({0}));
        EXPECT_EQ(producer->calls.back(), "state 0 0 0x0301") << "the consoles see it ring again";
    });
    CObjDirWriteLock directory;
    EXPECT_TRUE(directory->UnregisterObj(HNetObj(phoneLines[0])));
}

}  // namespace
}  // namespace calls_test
