// A studio of another hub whose hub died and is not yet declared dead costs the pump nothing:
// while what it is told (a line used elsewhere, a drop, free lines) goes unacknowledged, the
// pump takes a ringing call for another studio, drops a line and counts the free lines at once,
// and the far studio's notice runs out of its tries off the pump. A studio's accept answered
// after its hub stopped waiting is an accept lost: the call connected and its studio ringing.
#include "FarStudioFixture.h"

#include "calls/LineState.h"
#include "objects/net/tests/FreePort.h"
#include "testing/BoundedWait.h"

namespace calls_test {
namespace {

using Calls = std::vector<std::string>;

struct DeadStudioCase {
    const char* name;
    // Run on the pump once the far hub has died; may post events that run before it ends.
    void (*act)(CLineManager& lineManager, const HPhoneLine& line, FakeNetLine& net, RecordingStudio& local);
    // What the local studio was told, the ring first.
    Calls localCalls;
    // What the network line was asked, the alert first.
    Calls netOps;
};

const DeadStudioCase kDeadStudioCases[] = {
    {"AnotherStudioTakesTheCall",
     [](CLineManager& lineManager, const HPhoneLine& line, FakeNetLine&, RecordingStudio& local) {
         EXPECT_TRUE(lineManager.RequestAcceptLine(true, HPhoneLineBase(line), HStudioBase(&local)));
     },
     {"ring 0"},
     {"accept 2", "accept 1"}},
    {"TheCallerHangsUp",
     [](CLineManager& lineManager, const HPhoneLine& line, FakeNetLine& net, RecordingStudio&) {
         net.state = net_line_state::kIdle;
         lineManager.DropLine(line);
     },
     {"ring 0", "drop"},
     {"accept 2"}},
    {"ThePoolUpdateCountsTheRingingLine",
     [](CLineManager&, const HPhoneLine&, FakeNetLine&, RecordingStudio&) {
         GetApplication()->PhLineEvent(0, MSG_POOL_UPDATE);
     },
     {"ring 0", "avail 100 0/1"},
     {"accept 2"}},
};

class DeadFarStudioTest : public FarStudioFixture, public ::testing::WithParamInterface<DeadStudioCase> {
protected:
    void TearDown() override {
        FarStudioFixture::TearDown();
        m_probes.clear();
    }

    // Runs the function on the pump, then whatever it posted; false when the pump did not get
    // through it within the bound. The probes outlive a pump that is held up for longer.
    bool RunsOnPump(std::function<void()> function) {
        std::future<void> ran = Post(std::move(function));
        std::future<void> after = Post([] {});
        return ran.wait_for(kWaitBound) == std::future_status::ready &&
               after.wait_for(kWaitBound) == std::future_status::ready;
    }

private:
    std::future<void> Post(std::function<void()> function) {
        auto& probe = m_probes.emplace_back(std::make_unique<Probe>());
        probe->target.m_function = std::move(function);
        probe->message.Set(0, &probe->target);
        std::future<void> done = probe->target.m_done.get_future();
        GetApplication()->Post(&probe->message);
        return done;
    }

    struct Probe {
        FunctionTarget target;
        CAppMsg message{0};
    };
    std::vector<std::unique_ptr<Probe>> m_probes;
};

TEST_P(DeadFarStudioTest, ThePumpDoesNotWaitForTheNoticeToTheFarStudio) {
    FakeNetLine* net = nullptr;
    const HPhoneLine line = AddLine({"100"}, net);
    RecordingStudio* local = AddStudio({{"100"}});
    BindFarStudio();
    PoolUpdate();
    far->SetAnswer(0, false);
    OnPump([&] { local->calls.clear(); });
    Ring(line, net, "100");
    ASSERT_TRUE(WaitOnPump([&] { return !net->ops.empty(); })) << "the far studio took position 0";

    // The far hub dies: nothing acknowledges at its address, and the test's clock stands still.
    const test_objects::SilentPort dead;
    {
        CObjDirWriteLock directory;
        directory->SetAddress(kFarHost, OT_STUDIO, kLoopback, dead.Port());
    }
    const bool ran = RunsOnPump([&] { GetParam().act(*lineManager, line, *net, *local); });
    EXPECT_TRUE(ran) << "the pump waited for the far hub";
    if (ran) {
        OnPump([&] {
            EXPECT_EQ(local->calls, GetParam().localCalls);
            EXPECT_EQ(net->ops, GetParam().netOps);
        });
    }
    // The notice's tries run by the test's clock, which moves on until they are spent.
    EXPECT_TRUE(testing_support::BecomesTrue([&] {
        clock.Advance(100);
        CObjDirReadLock directory;
        return directory->IsHostMostlyDead(kFarHost);
    })) << "the far studio was told nothing";
}

INSTANTIATE_TEST_SUITE_P(Cases, DeadFarStudioTest, ::testing::ValuesIn(kDeadStudioCases),
                         [](const ::testing::TestParamInfo<DeadStudioCase>& info) { return info.param.name; });

}  // namespace
}  // namespace calls_test
