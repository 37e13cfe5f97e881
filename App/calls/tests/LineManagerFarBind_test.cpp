// A studio of another hub is bound with the numbers it answers, asked off the application pump:
// a far hub that fails the first ask is asked again a period later, and its studio is then offered
// the calls of its number; a studio that goes is not asked again, and what its ask under way brings
// back is not taken for a later ask's answer.
#include "FarStudioFixture.h"

#include "calls/FarStudioBinds.h"
#include "foundation/TraceModules.h"
#include "testing/TraceCapture.h"

namespace calls_test {
namespace {

constexpr const char* kNotSent = "is mostly dead";
constexpr uint32_t kOtherFarHost = kFarHost + 1;

class FarBindTest : public FarStudioFixture {
protected:
    static void SetMostlyDead(uint32_t host, bool mostlyDead) {
        CObjDirWriteLock directory;
        directory->SetHostMostlyDead(host, mostlyDead);
    }
    size_t Awaiting() {
        size_t awaiting = 0;
        OnPump([&] { awaiting = lineManager->GetFarStudiosAwaitingNumbers(); });
        return awaiting;
    }

    testing_support::TraceCapture trace{trace_modules::kNetObj.number};
};

TEST_F(FarBindTest, AFarStudioWhoseFirstAskFailsIsBoundWhenItsNumbersComeBackAndOfferedTheRing) {
    SetMostlyDead(kFarHost, true);
    lineManager->BindStudio(HStudioBase(farProxy));
    ASSERT_TRUE(trace.AwaitCount(kNotSent, 1)) << "the numbers are asked at once";
    EXPECT_EQ(Awaiting(), 1u) << "the studio is not bound without its numbers";

    SetMostlyDead(kFarHost, false);
    clock.Advance(CFarStudioBinds::kPeriodMs);
    ASSERT_TRUE(WaitOnPump([this] { return lineManager->GetFarStudiosAwaitingNumbers() == 0; }))
        << "the numbers were never asked again";

    FakeNetLine* netLine = nullptr;
    const HPhoneLine line = AddLine({"100"}, netLine);
    PoolUpdate();
    Ring(line, netLine, "100");
    EXPECT_EQ(far->WaitForCalls(1), std::vector<std::string>{"ring -1"});
    EXPECT_EQ(trace.Count(kNotSent), 1);
}

TEST_F(FarBindTest, AFarStudioThatGoesWhileItsNumbersAreAskedIsNotAskedAgain) {
    SetMostlyDead(kFarHost, true);
    lineManager->BindStudio(HStudioBase(farProxy));
    ASSERT_TRUE(trace.AwaitCount(kNotSent, 1));
    lineManager->UnbindStudio(HStudioBase(farProxy));
    Drain();
    EXPECT_EQ(Awaiting(), 0u);
    clock.Advance(3 * CFarStudioBinds::kPeriodMs);

    // A studio of a third hub is asked after whatever was due: had the studio that went still
    // waited, it would have been asked before it.
    SetMostlyDead(kOtherFarHost, true);
    HStudioProxy marker;
    marker.Create();
    HNetObj(marker).SetHostId(kOtherFarHost);
    HNetObj(marker).SetIndex(kFarStudioIndex);
    lineManager->BindStudio(HStudioBase(marker));
    ASSERT_TRUE(trace.AwaitCount("Host 0xA000003 is mostly dead", 1));
    EXPECT_EQ(trace.Count("Host 0xA000002 is mostly dead"), 1);
    lineManager->UnbindStudio(HStudioBase(marker));
    Drain();
}

// A far studio unbound while its numbers are asked (its hub went) and bound again with another
// number (its hub came back): the first ask's late answer is dropped, and the studio is bound
// with what the second ask brings back.
TEST_F(FarBindTest, AnAnswerForAStudioForgottenSinceIsDropped) {
    far->SetNumbers("100", true);
    lineManager->BindStudio(HStudioBase(farProxy));
    ASSERT_TRUE(far->AwaitNumbersHeld());
    lineManager->UnbindStudio(HStudioBase(farProxy));
    Drain();
    far->SetNumbers("200", false);
    lineManager->BindStudio(HStudioBase(farProxy));
    Drain();
    ASSERT_TRUE(far->AnswerNumbers());
    ASSERT_TRUE(WaitOnPump([this] { return lineManager->GetFarStudiosAwaitingNumbers() == 0; }));

    FakeNetLine* netLine = nullptr;
    const HPhoneLine line = AddLine({"200"}, netLine);
    PoolUpdate();
    Ring(line, netLine, "200");
    EXPECT_EQ(far->WaitForCalls(1), std::vector<std::string>{"ring -1"}) << "bound with the number it shows now";
}

}  // namespace
}  // namespace calls_test
