// The line manager's judgement of a ringing call: refused for busy-all, temporary busy or a
// hotline reservation, or offered to the studios of the number, the last bound first, with the
// position the first one takes dictated to the others.
#include "CallsTestSupport.h"

namespace calls_test {
namespace {

using Calls = std::vector<std::string>;

// Fixture for the single-scenario ring tests below; it adds nothing to the shared calls fixture.
class RingOfferTest : public CallsFixture {};

// One case: what is set up before the ring, and what the ring must lead to.
struct RingCase {
    // Becomes the test name through the generator passed to the instantiation, so each row's name
    // must be unique and usable as an identifier.
    const char* name;
    // At most 2: the test keeps only two studio slots.
    int studios;                    // studios showing "100", bound in order A, B
    std::vector<int32_t> answersA;  // what A answers to a fresh ring
    std::vector<int32_t> answersB;
    bool busyAll;  // "100" busied out before the ring
    // Every refusing row expects -2; any value of 0 or more is treated as an offer when the ring
    // sounds are counted.
    int32_t expectedPosition;
    // Compared with the fake network line's last recorded operation: "accept 0" in every refusing
    // row, "accept 2" in every row where a studio took the call.
    const char* expectedAccept;  // the network line's answer to the call
    // "ring -1" marks a studio asked with no position yet; "ring N" marks one told the position N
    // that another studio already took.
    Calls expectedA;
    Calls expectedB;
};

// Worked row four: B, bound last, is asked first ("ring -1") and answers 2, so the line takes
// position 2 and A is told "ring 2"; A's 7 is never used. In row five B has no answer, so A is
// asked freshly and its 5 is taken.
const RingCase kRingCases[] = {
    {"NoStudioShowsTheNumber", 0, {}, {}, false, -2, "accept 0", {}, {}},
    {"OneStudioTakesIt", 1, {4}, {}, false, 4, "accept 2", {"ring -1"}, {}},
    {"OneStudioHasNoFreeLine", 1, {}, {}, false, -2, "accept 0", {"ring -1"}, {}},
    {"LastBoundIsAskedFirstAndDictatesTheOther", 2, {7}, {2}, false, 2, "accept 2", {"ring 2"}, {"ring -1"}},
    {"LastBoundRefusesSoTheFirstBoundTakesIt", 2, {5}, {}, false, 5, "accept 2", {"ring -1"}, {"ring -1"}},
    {"BusyAllRefusesWithoutAsking", 2, {1}, {1}, true, -2, "accept 0", {}, {}},
};

class RingOfferTable : public CallsFixture, public ::testing::WithParamInterface<RingCase> {};

TEST_P(RingOfferTable, RingLeadsToTheExpectedOfferOrRefusal) {
    const RingCase& ringCase = GetParam();
    FakeNetLine* net = nullptr;
    const HPhoneLine line = AddLine({"100"}, net);
    // Unused slots stay null, and every later step skips them.
    RecordingStudio* studios[2] = {nullptr, nullptr};
    for (int i = 0; i < ringCase.studios; ++i)
        studios[i] = AddStudio({{"100"}});
    // A number is refused until a pool update has counted it, so without this every row would
    // refuse.
    PoolUpdate();
    if (ringCase.busyAll)
        OnPump([&] { lineManager->RequestBusy(CPhoneNumber("100"), true); });
    // Clearing here leaves in each studio's record only what the ring caused, not the counts
    // reported by the update or by busy-all.
    OnPump([&] {
        for (RecordingStudio* studio : studios) {
            if (studio != nullptr)
                studio->calls.clear();
        }
        if (studios[0] != nullptr)
            studios[0]->answers = ringCase.answersA;
        if (studios[1] != nullptr)
            studios[1]->answers = ringCase.answersB;
        // Cleared so that the last operation after the ring is the line's answer to it; the
        // assertion below guards that there is one.
        net->ops.clear();
    });
    Ring(line, net, "100");
    OnPump([&] {
        EXPECT_EQ(PhoneLineOf(line)->GetPosition(), ringCase.expectedPosition);
        ASSERT_FALSE(net->ops.empty());
        EXPECT_EQ(net->ops.back(), ringCase.expectedAccept);
        if (studios[0] != nullptr) {
            EXPECT_EQ(studios[0]->calls, ringCase.expectedA);
        }
        if (studios[1] != nullptr) {
            EXPECT_EQ(studios[1]->calls, ringCase.expectedB);
        }
    });
    // Also checks that no refusal path sounds the ring.
    EXPECT_EQ(audio.Count("ring"), ringCase.expectedPosition >= 0 ? 1 : 0) << "ring sound only for an offered call";
}

INSTANTIATE_TEST_SUITE_P(Cases, RingOfferTable, ::testing::ValuesIn(kRingCases),
                         [](const ::testing::TestParamInfo<RingCase>& info) { return info.param.name; });

// C, bound last, is asked first and answers 4; B and A are then told position 4 without choosing
// one.
TEST_F(RingOfferTest, ThreeStudiosAreAskedLastFirstAndTheOthersAreDictatedItsPosition) {
    FakeNetLine* net = nullptr;
    const HPhoneLine line = AddLine({"100"}, net);
    RecordingStudio* a = AddStudio({{"100"}});
    RecordingStudio* b = AddStudio({{"100"}});
    RecordingStudio* c = AddStudio({{"100"}});
    PoolUpdate();
    OnPump([&] {
        c->answers = {4};
        a->calls.clear();
        b->calls.clear();
        c->calls.clear();
    });
    Ring(line, net, "100");
    OnPump([&] {
        EXPECT_EQ(c->calls, Calls({"ring -1"}));
        EXPECT_EQ(b->calls, Calls({"ring 4"}));
        EXPECT_EQ(a->calls, Calls({"ring 4"}));
        EXPECT_EQ(PhoneLineOf(line)->GetPosition(), 4);
    });
}

// The first ring finds a studio with no answer, so the call is refused and the number marked
// temporarily busy. At 1999 ms the mark still refuses without asking; at 2001 ms it has lapsed and
// the studio is asked.
TEST_F(RingOfferTest, TemporaryBusyRefusesForTwoSecondsAfterACallFoundNoStudio) {
    FakeNetLine* net = nullptr;
    const HPhoneLine line = AddLine({"100"}, net);
    RecordingStudio* studio = AddStudio({{"100"}});
    PoolUpdate();
    Ring(line, net, "100");
    OnPump([&] {
        EXPECT_EQ(PhoneLineOf(line)->GetPosition(), -2);
        EXPECT_TRUE(lineManager->FindEntry(CPhoneNumber("100"))->m_bTempBusy);
        studio->calls.clear();
        // Given now, the answer must still be there for the third ring, since the second must not
        // ask.
        studio->answers = {0};
    });
    clock.Advance(1999);
    Ring(line, net, "100");
    OnPump([&] {
        EXPECT_EQ(PhoneLineOf(line)->GetPosition(), -2);
        EXPECT_TRUE(studio->calls.empty()) << "refused without asking the studio";
    });
    clock.Advance(2);
    Ring(line, net, "100");
    OnPump([&] {
        EXPECT_EQ(PhoneLineOf(line)->GetPosition(), 0);
        EXPECT_EQ(studio->calls, Calls({"ring -1"}));
        EXPECT_FALSE(lineManager->FindEntry(CPhoneNumber("100"))->m_bTempBusy);
    });
}

TEST_F(RingOfferTest, BusyAllOffRestoresOffersAndReportsFreshCounts) {
    FakeNetLine* net = nullptr;
    const HPhoneLine line = AddLine({"100"}, net);
    RecordingStudio* studio = AddStudio({{"100"}});
    PoolUpdate();
    OnPump([&] {
        lineManager->RequestBusy(CPhoneNumber("100"), true);
        // Busy-all reports the number as -1 available and busies out the line on the network.
        EXPECT_EQ(studio->calls.back(), "avail 100 -1/0");
        EXPECT_EQ(net->ops.back(), "busyout 1");
        lineManager->RequestBusy(CPhoneNumber("100"), false);
        EXPECT_EQ(studio->calls.back(), "avail 100 1/0") << "counted at once, not at the next update";
        studio->answers = {3};
    });
    Ring(line, net, "100");
    OnPump([&] { EXPECT_EQ(PhoneLineOf(line)->GetPosition(), 3); });
}

// Line "200" is the hotline number: the count gives the shared idle line to it (1 available) and
// none to "300", so a ring on "300" is refused while one on "200" is offered.
TEST_F(RingOfferTest, HotlineReservationKeepsTheSharedLineFromTheOrdinaryNumber) {
    // One idle line answers both numbers; the hotline number reserves it.
    FakeNetLine* net = nullptr;
    const HPhoneLine line = AddLine({"200", "300"}, net);
    RecordingStudio* studio = AddStudio({{"200", true}, {"300", false}});
    PoolUpdate();
    OnPump([&] {
        EXPECT_EQ(lineManager->FindEntry(CPhoneNumber("200"))->m_nAvailable, 1);
        EXPECT_EQ(lineManager->FindEntry(CPhoneNumber("300"))->m_nAvailable, 0);
        EXPECT_FALSE(PhoneLineOf(line)->IsHotlineReserved()) << "the reservation lasts only for the count";
        studio->calls.clear();
        studio->answers = {1, 1};
    });
    Ring(line, net, "300");
    OnPump([&] {
        EXPECT_EQ(PhoneLineOf(line)->GetPosition(), -2) << "hotline reservation";
        EXPECT_TRUE(studio->calls.empty());
    });
    Ring(line, net, "200");
    OnPump([&] { EXPECT_EQ(PhoneLineOf(line)->GetPosition(), 1); });
}

TEST_F(RingOfferTest, RingWhileAllLinesAreUsedIsRefused) {
    FakeNetLine* first = nullptr;
    FakeNetLine* second = nullptr;
    AddLine({"100"}, first);
    const HPhoneLine line = AddLine({"100"}, second);
    RecordingStudio* studio = AddStudio({{"100"}});
    // Set before the update so that its count sees both lines used: 0 idle, 2 in use.
    SetState(first, net_line_state::kConnected);
    SetState(second, net_line_state::kConnected);
    PoolUpdate();
    OnPump([&] {
        EXPECT_EQ(studio->calls.back(), "avail 100 0/2");
        studio->answers = {0};
    });
    Ring(line, second, "100");
    OnPump([&] { EXPECT_EQ(PhoneLineOf(line)->GetPosition(), -2); });
}

TEST_F(RingOfferTest, NumberWithoutCountYetIsRefusedUntilThePoolUpdate) {
    FakeNetLine* net = nullptr;
    const HPhoneLine line = AddLine({"100"}, net);
    RecordingStudio* studio = AddStudio({{"100"}});
    OnPump([&] { studio->answers = {0, 0}; });
    Ring(line, net, "100");
    OnPump([&] { EXPECT_EQ(PhoneLineOf(line)->GetPosition(), -2); });
    // Put back to idle so that the update counts the line as available before the second ring.
    SetState(net, net_line_state::kIdle);
    PoolUpdate();
    Ring(line, net, "100");
    OnPump([&] { EXPECT_EQ(PhoneLineOf(line)->GetPosition(), 0); });
}

}  // namespace
}  // namespace calls_test
