// The line manager's seize, accept, hold and drop of local lines for studios, the counts it
// reports per number, and the number pages it gives other hubs.
#include "CallsTestSupport.h"

#include "calls/HubLineManagerGroup.h"
#include "calls/NetLineAdapter.h"
#include "calls/PhoneLineCallback.h"
#include "foundation/Message.h"
#include "foundation/Trace.h"
#include "foundation/TraceModules.h"
#include "objects/directory/IndexedTag.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/ObjectRef.h"
#include "objects/interfaces/tests/CallHandlingFakes.h"
#include "testing/TraceCapture.h"

#include <atomic>
#include <cstdio>

namespace calls_test {
namespace {

using Calls = std::vector<std::string>;

class LineManagerLinesTest : public CallsFixture {};

TEST_F(LineManagerLinesTest, SeizeTakesTheFirstIdleLineThatAcceptsInBindOrder) {
    FakeNetLine* busy = nullptr;
    FakeNetLine* refusing = nullptr;
    FakeNetLine* free = nullptr;
    AddLine({"100"}, busy);
    AddLine({"100"}, refusing);
    const HPhoneLine third = AddLine({"100"}, free);
    RecordingStudio* seizing = AddStudio({{"100"}});
    RecordingStudio* other = AddStudio({{"100"}});
    OnPump([&] {
        busy->state = net_line_state::kConnected;
        refusing->result = 2;
        other->calls.clear();
        const HStudioBase studio(static_cast<CStudioBase*>(seizing));
        const HPhoneLineBase line = lineManager->RequestSeizeLine(CPhoneNumber("100"), studio, false, 3);
        ASSERT_TRUE(line.IsValid());
        EXPECT_EQ(line, HPhoneLineBase(third));
        EXPECT_EQ(busy->ops, Calls()) << "a line in use is not tried";
        EXPECT_EQ(refusing->ops, Calls({"seize 100"}));
        EXPECT_EQ(PhoneLineOf(third)->GetStudio(), studio);
        EXPECT_EQ(PhoneLineOf(third)->GetPosition(), 3);
        EXPECT_EQ(PhoneLineOf(third)->GetCounters().outgoing, 1u);
        EXPECT_EQ(other->calls, Calls({"state 0x0E20"})) << "the other studio sees it used elsewhere";
    });
}

// Start-up's configuration reader makes the studios, and so the group, before the phone lines
// exist; the group maps every number of the lines all the same, those bound before it was made
// and those bound after.
TEST_F(LineManagerLinesTest, TheGroupMapsEveryNumberOfTheLinesWhetherMadeBeforeOrAfterThem) {
    const HLineManagerBase self(static_cast<CLineManagerBase*>(lineManager));
    {
        CObjDirWriteLock directory;
        ASSERT_TRUE(directory->RegisterObj(HNetObj(self), 0));
    }
    FakeNetLine* net = nullptr;
    AddLine({"100"}, net);
    OnPump([] { ASSERT_NE(TakeLineManagerGroup(), nullptr); });
    AddLine({"200", "300"}, net);
    AddLine({"200"}, net);
    Settle();
    OnPump([&] {
        CHubLineManagerGroup* group = GetHubLineManagerGroup();
        ASSERT_NE(group, nullptr);
        for (const char* number : {"100", "200", "300"})
            EXPECT_EQ(group->GetLineManagers(CPhoneNumber(number)), std::vector<HLineManagerBase>{self}) << number;
        ReleaseLineManagerGroup();
    });
}

TEST_F(LineManagerLinesTest, SeizeFailsBeforeTouchingALineWhenTheStudioHostHasNoAudioLink) {
    FakeNetLine* net = nullptr;
    AddLine({"100"}, net);
    auto* far = AddStudio({{"100"}});
    far->SetHostId(0x0A000002);
    audio.linkToOtherHosts = false;
    OnPump([&] {
        const HPhoneLineBase line = lineManager->RequestSeizeLine(
            CPhoneNumber("100"), HStudioBase(static_cast<CStudioBase*>(far)), false, 0);
        EXPECT_FALSE(line.IsValid());
        EXPECT_TRUE(net->ops.empty());
    });
}

TEST_F(LineManagerLinesTest, SeizeRefusedByAnIdleLineCountsTheFailureAndLeavesNoStudio) {
    FakeNetLine* net = nullptr;
    const HPhoneLine line = AddLine({"100"}, net);
    RecordingStudio* studio = AddStudio({{"100"}});
    OnPump([&] {
        net->result = 2;
        EXPECT_FALSE(
            lineManager->RequestSeizeLine(CPhoneNumber("100"), HStudioBase(static_cast<CStudioBase*>(studio)), false, 0)
                .IsValid());
        const PhoneLineCounters& counters = PhoneLineOf(line)->GetCounters();
        EXPECT_EQ(counters.seizeFailed, 1u);
        EXPECT_EQ(counters.seizeFailedOnIdle, 1u);
        EXPECT_FALSE(PhoneLineOf(line)->GetStudio().IsValid());
    });
}

TEST_F(LineManagerLinesTest, AcceptAnswersTheRingingCallAndTellsTheOtherStudios) {
    FakeNetLine* net = nullptr;
    const HPhoneLine line = AddLine({"100"}, net);
    RecordingStudio* taker = AddStudio({{"100"}});
    RecordingStudio* other = AddStudio({{"100"}});
    PoolUpdate();
    OnPump([&] { other->answers = {0}; });
    Ring(line, net, "100");
    OnPump([&] {
        other->calls.clear();
        net->ops.clear();
        const HStudioBase studio(static_cast<CStudioBase*>(taker));
        EXPECT_TRUE(lineManager->RequestAcceptLine(true, HPhoneLineBase(line), studio));
        EXPECT_EQ(net->ops, Calls({"accept 1"}));
        EXPECT_EQ(PhoneLineOf(line)->GetStudio(), studio);
        EXPECT_EQ(other->calls, Calls({"state 0x0E20"}));
        // A connected line is not ringing: another studio's accept fails and changes nothing.
        other->calls.clear();
        EXPECT_FALSE(
            lineManager->RequestAcceptLine(true, HPhoneLineBase(line), HStudioBase(static_cast<CStudioBase*>(other))));
        EXPECT_EQ(PhoneLineOf(line)->GetStudio(), studio) << "the call stays with the studio that took it";
        EXPECT_TRUE(other->calls.empty());
        // Asked again by the studio that took it, the accept is answered yes and changes nothing.
        EXPECT_TRUE(lineManager->RequestAcceptLine(true, HPhoneLineBase(line), studio));
        EXPECT_EQ(net->ops, Calls({"accept 1"}));
        EXPECT_EQ(PhoneLineOf(line)->GetStudio(), studio);
        EXPECT_TRUE(other->calls.empty()) << "nobody is told anything new";
        // Refusing it (a busy-all pressed late) fails and leaves it too.
        EXPECT_FALSE(
            lineManager->RequestAcceptLine(false, HPhoneLineBase(line), HStudioBase(static_cast<CStudioBase*>(other))));
        EXPECT_EQ(PhoneLineOf(line)->GetStudio(), studio);
        EXPECT_EQ(net->ops, Calls({"accept 1"}));
    });
}

TEST_F(LineManagerLinesTest, HoldIsRefusedWhileRingingAndAHeldLineIsPickedUpWithoutANetworkAccept) {
    FakeNetLine* net = nullptr;
    const HPhoneLine line = AddLine({"100"}, net);
    RecordingStudio* first = AddStudio({{"100"}});
    RecordingStudio* second = AddStudio({{"100"}});
    PoolUpdate();
    OnPump([&] { second->answers = {2}; });
    Ring(line, net, "100");
    OnPump([&] {
        const HStudioBase one(static_cast<CStudioBase*>(first));
        const HStudioBase two(static_cast<CStudioBase*>(second));
        EXPECT_FALSE(lineManager->RequestHoldLine(one, HPhoneLineBase(line), false)) << "ringing";
        ASSERT_TRUE(lineManager->RequestAcceptLine(true, HPhoneLineBase(line), one));
        first->calls.clear();
        second->calls.clear();
        EXPECT_TRUE(lineManager->RequestHoldLine(one, HPhoneLineBase(line), true));
        EXPECT_EQ(second->calls, Calls({"state 0x0504"}));
        EXPECT_TRUE(first->calls.empty()) << "the studio that held it is not told";
        net->ops.clear();
        EXPECT_TRUE(lineManager->RequestAcceptLine(true, HPhoneLineBase(line), two));
        EXPECT_TRUE(net->ops.empty()) << "a held call is picked up without the network";
        EXPECT_FALSE(PhoneLineOf(line)->IsOnHold());
        EXPECT_EQ(PhoneLineOf(line)->GetStudio(), two);
    });
}

TEST_F(LineManagerLinesTest, DropTellsEveryStudioOfTheNumberAndFreesTheLine) {
    FakeNetLine* net = nullptr;
    const HPhoneLine line = AddLine({"100"}, net);
    RecordingStudio* first = AddStudio({{"100"}});
    RecordingStudio* second = AddStudio({{"100"}});
    PoolUpdate();
    OnPump([&] { second->answers = {1}; });
    Ring(line, net, "100");
    OnPump([&] {
        ASSERT_TRUE(
            lineManager->RequestAcceptLine(true, HPhoneLineBase(line), HStudioBase(static_cast<CStudioBase*>(first))));
        first->calls.clear();
        second->calls.clear();
        // The far end clears: the line goes idle and reports it.
        net->state = net_line_state::kIdle;
        PhoneLineOf(line)->PostPhLineEvent(MSG_DROP_LINE);
    });
    PoolUpdate();
    OnPump([&] {
        EXPECT_EQ(first->calls, Calls({"drop", "avail 100 1/0"}));
        EXPECT_EQ(second->calls, Calls({"drop", "avail 100 1/0"}));
        EXPECT_EQ(PhoneLineOf(line)->GetPosition(), -1);
        EXPECT_FALSE(PhoneLineOf(line)->GetStudio().IsValid());
    });
}

TEST_F(LineManagerLinesTest, DropReportOfALineStillInUseIsIgnored) {
    FakeNetLine* net = nullptr;
    const HPhoneLine line = AddLine({"100"}, net);
    RecordingStudio* studio = AddStudio({{"100"}});
    OnPump([&] {
        net->state = net_line_state::kConnected;
        PhoneLineOf(line)->SetPosition(0);
        studio->calls.clear();
        PhoneLineOf(line)->PostPhLineEvent(MSG_DROP_LINE);
    });
    OnPump([&] {
        EXPECT_TRUE(studio->calls.empty());
        EXPECT_EQ(PhoneLineOf(line)->GetPosition(), 0);
    });
}

TEST_F(LineManagerLinesTest, UnbindingStudioPutsItsLinesOnNormalHoldWithRingSound) {
    FakeNetLine* netA = nullptr;
    FakeNetLine* netB = nullptr;
    const HPhoneLine a = AddLine({"100"}, netA);
    const HPhoneLine b = AddLine({"100"}, netB);
    RecordingStudio* leaving = AddStudio({{"100"}});
    RecordingStudio* staying = AddStudio({{"100"}});
    const HStudioBase handle(static_cast<CStudioBase*>(leaving));
    OnPump([&] {
        ASSERT_TRUE(lineManager->RequestSeizeLine(CPhoneNumber("100"), handle, false, 0).IsValid());
        ASSERT_TRUE(lineManager->RequestSeizeLine(CPhoneNumber("100"), handle, false, 1).IsValid());
        staying->calls.clear();
        audio.Take();
    });
    lineManager->UnbindStudio(handle);
    OnPump([&] {
        EXPECT_TRUE(PhoneLineOf(a)->IsOnHold());
        EXPECT_TRUE(PhoneLineOf(b)->IsOnHold());
        EXPECT_FALSE(PhoneLineOf(a)->IsReadyHold());
        EXPECT_EQ(staying->calls, Calls({"state 0x0402", "state 0x0402"}));
        EXPECT_EQ(audio.Count("ring"), 2);
    });
}

int g_insideNetLines = 0;

CNetLineLink* MakeInsideNetLine(CPhoneLine&) {
    ++g_insideNetLines;
    return new FakeNetLine();
}

TEST_F(LineManagerLinesTest, InsideLineComesFromThePoolAndGoesBackAfterItsDrop) {
    RecordingStudio* studio = AddStudio({{"100"}});
    const HStudioBase handle(static_cast<CStudioBase*>(studio));
    SetInsideNetLineFactory(&MakeInsideNetLine);
    g_insideNetLines = 0;
    HPhoneLine line;
    int32_t index = -1;
    OnPump([&] {
        line = HPhoneLine(lineManager->RequestSeizeLine(CPhoneNumber("100"), handle, true, 0));
        ASSERT_TRUE(line.IsValid());
        CPhoneLine* body = PhoneLineOf(line);
        EXPECT_TRUE(body->IsInsideLine());
        EXPECT_EQ(body->GetSecondaryStudio(), handle);
        EXPECT_EQ(body->GetDialNumber(), CRefString("100"));
        // A reply to another hub that names the line registers it.
        CObjDirWriteLock directory;
        ASSERT_TRUE(directory->RegisterObj(HNetObj(line), 0));
        index = line.GetBody()->GetIndex();
    });
    const CNetObj* first = line.GetBody();
    OnPump([&] {
        studio->calls.clear();
        lineManager->DropLine(line);
        EXPECT_EQ(studio->calls.front(), "drop") << "the studio that seized it hears of the drop";
        line.Release();
    });
    OnPump([&] {
        {
            CObjDirReadLock directory;
            EXPECT_FALSE(directory->FindObject(0, OT_PHONE_LINE, index).IsValid());
        }
        const HPhoneLineBase again = lineManager->RequestSeizeLine(CPhoneNumber("100"), handle, true, 1);
        EXPECT_EQ(again.GetBody(), first) << "the pooled line is used again";
        EXPECT_EQ(g_insideNetLines, 1) << "with the network line it already had";
    });
    SetInsideNetLineFactory(nullptr);
}

// The hub's own factory: an inside line gets a simulated line that answers its seize at once and
// whose B-channel report reaches the studio that seized it. Between operations the simulated line
// holds no handle on its phone line, which owns it: a lasting one would keep the pooled line from
// ever going back to its pool.
TEST_F(LineManagerLinesTest, AnInsideLineOfTheHubsFactoryReportsItsAudioAndHoldsNoHandleOnItsLine) {
    RecordingStudio* studio = AddStudio({{"100"}});
    const HStudioBase handle(static_cast<CStudioBase*>(studio));
    CPhoneLineCallback lineCallback;
    SetLineEventSink(&lineCallback);
    SetInsideNetLineFactory(&MakeInsideSimLine);
    HPhoneLine line;
    OnPump([&] {
        studio->calls.clear();
        line = HPhoneLine(lineManager->RequestSeizeLine(CPhoneNumber("100"), handle, true, 0));
        ASSERT_TRUE(line.IsValid());
        CNetLineLink* netLine = PhoneLineOf(line)->GetNetLine();
        ASSERT_NE(netLine, nullptr);
        EXPECT_EQ(netLine->GetLineState(), net_line_state::kSeized);
        // The seize's dial tone, from the local tone device.
        EXPECT_TRUE(netLine->GetRoute()->Matches(HostId(0), NodeAddress::kLocalToneDevice, 1));
    });
    OnPump([&] {
        EXPECT_EQ(studio->calls, Calls({"audioready"})) << "the B-channel report reached the studio";
        const auto* adapter = static_cast<const CNetLineAdapter*>(PhoneLineOf(line)->GetNetLine());
        EXPECT_FALSE(adapter->GetLine()->GetPhoneLine().IsValid());
        lineManager->DropLine(line);
        line.Release();
    });
    SetInsideNetLineFactory(nullptr);
    SetLineEventSink(nullptr);
}

// Another hub's studio joins two of this hub's lines (request 1005): their audio is joined, the
// other studios of the first line's number see it reserved, both leave their studios; a drop of
// either then hangs up both.
TEST_F(LineManagerLinesTest, ATromboneJoinsTwoLinesAndADropOfEitherHangsUpBoth) {
    FakeNetLine* firstNet = nullptr;
    FakeNetLine* secondNet = nullptr;
    const HPhoneLine first = AddLine({"100"}, firstNet);
    const HPhoneLine second = AddLine({"200"}, secondNet);
    RecordingStudio* seizing = AddStudio({{"100"}, {"200"}});
    RecordingStudio* watching = AddStudio({{"100"}});
    const HStudioBase studio(static_cast<CStudioBase*>(seizing));
    OnPump([&] {
        ASSERT_TRUE(lineManager->RequestSeizeLine(CPhoneNumber("100"), studio, false, 0).IsValid());
        ASSERT_TRUE(lineManager->RequestSeizeLine(CPhoneNumber("200"), studio, false, 1).IsValid());
        CObjDirWriteLock directory;
        ASSERT_TRUE(directory->RegisterObj(HNetObj(first), 0));
        ASSERT_TRUE(directory->RegisterObj(HNetObj(second), 0));
        watching->calls.clear();
        audio.Take();
    });
    CMessage request;
    request.SetId(1005);
    ASSERT_TRUE(SetObjectRef(request, MakeTag("LIN1"), first));
    ASSERT_TRUE(SetObjectRef(request, MakeTag("LIN2"), second));
    lineManager->Dispatch(request);
    Settle();
    OnPump([&] {
        const auto calls = audio.Take();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0], std::make_pair(std::string("connect"), PhoneLineOf(first)->GetRoute64()));
        EXPECT_EQ(calls[1], std::make_pair(std::string("to"), PhoneLineOf(second)->GetRoute64()));
        EXPECT_EQ(watching->calls, Calls({"state 0x0200"})) << "the other studio of 100 sees it reserved";
        for (const auto& [line, partner] : {std::pair{first, second}, std::pair{second, first}}) {
            CPhoneLine* body = PhoneLineOf(line);
            EXPECT_TRUE(body->IsTromboned());
            EXPECT_EQ(body->GetTrombonePartner(), partner);
            EXPECT_EQ(body->GetPosition(), CPhoneLine::kNoPosition);
            EXPECT_FALSE(body->GetStudio().IsValid());
        }
        firstNet->ops.clear();
        secondNet->ops.clear();
        lineManager->DropLine(second);
        EXPECT_EQ(firstNet->ops, Calls({"disconnect"}));
        EXPECT_EQ(secondNet->ops, Calls({"disconnect"}));
        EXPECT_FALSE(PhoneLineOf(first)->IsTromboned());
        EXPECT_FALSE(PhoneLineOf(second)->GetTrombonePartner().IsValid());
        CObjDirWriteLock directory;
        EXPECT_TRUE(directory->UnregisterObj(HNetObj(first)));
        EXPECT_TRUE(directory->UnregisterObj(HNetObj(second)));
    });
}

// After a burst of rings, answers and drops, the counts the studios last saw equal the lines'
// real states.
TEST_F(LineManagerLinesTest, PoolCountsAfterABurstMatchTheLinesStates) {
    constexpr int kLines = 8;
    FakeNetLine* nets[kLines];
    HPhoneLine lines[kLines];
    for (int i = 0; i < kLines; ++i)
        lines[i] = AddLine({"100"}, nets[i]);
    RecordingStudio* studio = AddStudio({{"100"}});
    PoolUpdate();
    OnPump([&] {
        for (int i = 0; i < kLines; ++i)
            studio->answers.push_back(i);
    });
    for (int i = 0; i < kLines; ++i)
        Ring(lines[i], nets[i], "100");
    const HStudioBase handle(static_cast<CStudioBase*>(studio));
    OnPump([&] {
        for (int i = 0; i < kLines; i += 2)
            ASSERT_TRUE(lineManager->RequestAcceptLine(true, HPhoneLineBase(lines[i]), handle));
        for (int i = 1; i < kLines; i += 4) {
            nets[i]->state = net_line_state::kIdle;
            PhoneLineOf(lines[i])->PostPhLineEvent(MSG_DROP_LINE);
        }
    });
    PoolUpdate();
    OnPump([&] {
        int idle = 0;
        int used = 0;
        for (FakeNetLine* net : nets) {
            idle += net->state == net_line_state::kIdle ? 1 : 0;
            used += net->state > net_line_state::kIdle ? 1 : 0;
        }
        char expected[32];
        std::snprintf(expected, sizeof expected, "avail 100 %d/%d", idle, used);
        EXPECT_EQ(studio->calls.back(), expected);
        EXPECT_EQ(idle, 2);
        EXPECT_EQ(lineManager->FindEntry(CPhoneNumber("100"))->m_nAvailable, idle);
    });
    EXPECT_GE(audio.Count("findringing"), 1);
}

// A red alarm (or a D-channel down) takes every line of a number out of service, and each line's
// change counts the number again: the first count that meets them says so once, the counts after
// it are counted, and once the lines are back one line says it cleared, with how many times it
// came. Lines out of service are a state that the port's status shows, not a fault: none of it is
// an error line.
TEST_F(LineManagerLinesTest, LinesAnAlarmHoldsAreSaidOnceThenCountedUntilTheyComeBack) {
    constexpr int kLines = 4;
    FakeNetLine* nets[kLines];
    HPhoneLine lines[kLines];
    for (int i = 0; i < kLines; ++i)
        lines[i] = AddLine({"100"}, nets[i]);
    PoolUpdate();
    testing_support::TraceCapture trace({kTraceErrorModule, trace_modules::kLineManagerAvailability.number});
    testing_support::TraceCapture errors({kTraceErrorModule});
    const auto everyLineBecomes = [&](int32_t state) {
        OnPump([&] {
            for (int i = 0; i < kLines; ++i) {
                nets[i]->state = state;
                PhoneLineOf(lines[i])->PostPhLineEvent(MSG_DROP_LINE);
            }
        });
        PoolUpdate();
    };
    everyLineBecomes(net_line_state::kNotReady);
    everyLineBecomes(net_line_state::kNotReady);
    const std::string said =
        "LM::UpdatePhoneNumberCounts(100): ERROR: Line is neither IsIdle nor InUse (status=fake)!!!";
    EXPECT_EQ(trace.Count(said), 1) << "two rounds of four counts of four lines";
    everyLineBecomes(net_line_state::kIdle);
    EXPECT_EQ(trace.Count(said), 2);
    EXPECT_EQ(trace.Count(said + " (cleared after 32 times)"), 1);
    everyLineBecomes(net_line_state::kNotReady);
    EXPECT_EQ(trace.Count(said), 3) << "a new alarm is said again";
    EXPECT_EQ(errors.Count("LM::UpdatePhoneNumberCounts"), 0);
}

TEST_F(LineManagerLinesTest, NumberPagesHoldThirtyNumbersAndABadStartRestarts) {
    FakeNetLine* net = nullptr;
    for (int i = 0; i < 70; ++i) {
        const std::string number = std::to_string(1000 + i);
        HPhoneLine line = AddLine({number.c_str()}, net);
    }
    Drain();
    const struct {
        int32_t start;
        int32_t next;
        int32_t packed;
    } pages[] = {{0, 30, 30}, {30, 60, 30}, {60, 0, 10}, {251, 30, 30}, {-5, 30, 30}, {70, 0, 0}};
    for (const auto& page : pages) {
        CMessage reply(16, 16);
        EXPECT_EQ(lineManager->PackNumberPage(page.start, reply), page.next) << "start " << page.start;
        EXPECT_EQ(reply.GetInt(MakeTag("NNUM")), page.packed) << "start " << page.start;
        EXPECT_EQ(reply.GetInt(MakeTag("STIX")), page.next);
        EXPECT_EQ(reply.HasField(GetIndexedTag(page.packed - 1)), page.packed > 0);
        EXPECT_FALSE(reply.HasField(GetIndexedTag(page.packed)));
    }
}

// A line of another hub, as its proxy stands here, answering one number; it counts the times it
// is asked whether it is idle or in use, each an exchange with its hub (asked off the pump).
class FarLine final : public test_objects::FakePhoneLine {
public:
    enum class State { Idle, InUse, Neither };
    explicit FarLine(State state = State::Idle) : FakePhoneLine(false), m_state(state) {}
    const char* GetClassName() const override { return "CPhoneLineProxy"; }
    bool IsKindOf(const char* name) const override { return CPhoneLineBase::IsKindOf(name); }
    const CPhoneNumber* GetFirstPhoneNumber(NumberPosition&) override { return &m_number; }
    bool IsIdle() override {
        ++asked;
        return m_state == State::Idle;
    }
    bool InUse() override {
        ++asked;
        return m_state == State::InUse;
    }

    std::atomic<int> asked{0};

private:
    const CPhoneNumber m_number{"100"};
    const State m_state;
};

HNetObj BindFarLine(CLineManager* lineManager, int32_t index, FarLine::State state = FarLine::State::Idle) {
    const HNetObj far = test_objects::MakeStandIn<FarLine>(state);
    far.SetHostId(0x0A000002);
    far.SetIndex(index);
    lineManager->BindPhoneLine(HPhoneLineBase(far));
    return far;
}

// A pool update counts the number of each pending line again; a far line, whose every answer
// crosses the network, is asked off the pump once for the whole update, its answers are counted
// as they come (without asking again, and not told before every line has answered), and the next
// update counts with the last answers at once.
TEST_F(LineManagerLinesTest, APoolUpdateAsksEachFarLineItsStateOnceOffThePump) {
    RecordingStudio* studio = AddStudio({{"100"}});
    const std::vector<HNetObj> lines = {BindFarLine(lineManager, 1), BindFarLine(lineManager, 2, FarLine::State::InUse),
                                        BindFarLine(lineManager, 3, FarLine::State::Neither),
                                        BindFarLine(lineManager, 4)};
    const auto askedOnce = [&lines](const HNetObj& line) { return line == lines[0] || line == lines[3] ? 1 : 2; };
    OnPump([&] { studio->calls.clear(); });
    PoolUpdate();
    ASSERT_TRUE(WaitOnPump([&] { return !studio->calls.empty() && studio->calls.back() == "avail 100 2/1"; }))
        << "the answers were never counted";
    OnPump([&] {
        // A count before every line's first answer would have told the studio too few lines.
        EXPECT_EQ(studio->calls, Calls(studio->calls.size(), "avail 100 2/1")) << "a count without every answer";
        for (const HNetObj& line : lines) {
            EXPECT_EQ(static_cast<const FarLine*>(line.GetBody())->asked, askedOnce(line))
                << "idle is asked, and in use only of a line that is not idle";
        }
        studio->calls.clear();
    });
    for (const HNetObj& line : lines)
        lineManager->BindPhoneLine(HPhoneLineBase(line));
    PoolUpdate();
    OnPump([&] { EXPECT_EQ(studio->calls, Calls(lines.size(), "avail 100 2/1")) << "one report per pending line"; });
    for (const HNetObj& line : lines) {
        const auto* far = static_cast<const FarLine*>(line.GetBody());
        EXPECT_TRUE(WaitOnPump([&] { return far->asked == 2 * askedOnce(line); })) << "asked again by the next update";
    }
}

// References held on the object besides the caller's.
int32_t OtherReferences(const HNetObj& object) {
    const int32_t count = object.GetBody()->AddRef();
    object.GetBody()->Release();
    return count - 2;
}

// When a far hub goes, its lines are unbound: once their numbers are counted without them, the
// line manager holds none of them, so each proxy is freed with the directory's last reference.
TEST_F(LineManagerLinesTest, AFarLineUnboundIsLetGoOnceItsNumberIsCountedWithoutIt) {
    const HNetObj far = BindFarLine(lineManager, 7);
    PoolUpdate();
    ASSERT_GT(OtherReferences(far), 0) << "the bound line is held";
    lineManager->UnbindPhoneLine(HPhoneLineBase(far));
    Drain();
    PoolUpdate();
    // A worker that asked the line's state lets it go as its ask ends.
    EXPECT_TRUE(WaitOnPump([&] { return OtherReferences(far) == 0; }));
}

}  // namespace
}  // namespace calls_test
