// Tests of the periodic scheduler: how many steps it sleeps, and how it stops.
#include "foundation/Scheduler.h"
#include "foundation/TraceModules.h"
#include "testing/CaseNames.h"
#include "testing/TraceCapture.h"
#include "testing/WatchedClock.h"

#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <mutex>

namespace {

using testing_support::TraceCapture;
using testing_support::WatchedClock;

// Counts the calls it gets and the message they carried.
class CountingTarget : public CMsgTarget {
public:
    bool Dispatch(CAppMsg* message) override {
        std::lock_guard hold(m_mutex);
        ++m_nCalls;
        m_nLastId = message->GetId();
        m_nLastType = message->GetType();
        return true;
    }
    int Calls() {
        std::lock_guard hold(m_mutex);
        return m_nCalls;
    }

    int m_nLastId = -1;
    int m_nLastType = -1;

private:
    std::mutex m_mutex;
    int m_nCalls = 0;
};

// Moves the clock one step at a time, each while the scheduler sleeps, until the target has
// been called `calls` times; returns the steps it took, or -1 when the scheduler stalls.
int StepsUntilCalls(WatchedClock& clock, CountingTarget& target, int calls) {
    for (int steps = 0; steps < 100; ++steps) {
        // The scheduler calls its target before it starts the next sleep.
        if (!clock.AwaitWaiter())
            return -1;
        if (target.Calls() >= calls)
            return steps;
        const uint64_t ended = clock.WaitsEnded();
        clock.Advance(CScheduler::kStepMs);
        if (!clock.AwaitWaitsEnded(ended + 1))
            return -1;
    }
    return -1;
}

struct PeriodCase {
    uint32_t periodMs;
    int steps;
};

void PrintTo(const PeriodCase& c, std::ostream* out) { *out << c.periodMs << " ms"; }

class SchedulerPeriodTest : public ::testing::TestWithParam<PeriodCase> {};

TEST_P(SchedulerPeriodTest, SleepsWholeStepsBetweenCalls) {
    WatchedClock clock;
    platform::ScopedClock installed(clock);
    CountingTarget target;
    CScheduler scheduler(&target, 1022, GetParam().periodMs);
    scheduler.Start();
    EXPECT_EQ(StepsUntilCalls(clock, target, 1), GetParam().steps);
    EXPECT_EQ(StepsUntilCalls(clock, target, 2), GetParam().steps);
    scheduler.Shutdown();
    EXPECT_EQ(target.m_nLastId, 1022);
    EXPECT_EQ(target.m_nLastType, 0);
}

INSTANTIATE_TEST_SUITE_P(Periods, SchedulerPeriodTest,
                         ::testing::Values(PeriodCase{5000, 20}, PeriodCase{1100, 4}, PeriodCase{2000, 8}),
                         [](const auto& info) {
                             return testing_support::CaseName(info.index, std::to_string(info.param.periodMs) + " ms");
                         });

TEST(SchedulerTest, StoppingDuringTheSleepsEndsItWithoutTheExitLine) {
    WatchedClock clock;
    platform::ScopedClock installed(clock);
    TraceCapture trace({0});
    CountingTarget target;
    CScheduler scheduler(&target, 0, 2000);
    scheduler.Start();
    ASSERT_TRUE(clock.AwaitWaiter());
    scheduler.Shutdown();
    EXPECT_EQ(target.Calls(), 0);
    EXPECT_EQ(trace.Count("Exiting CScheduler Thread!"), 0);
}

TEST(SchedulerTest, AStopSeenAtTheTopOfTheLoopWritesTheExitLine) {
    TraceCapture trace({0, trace_modules::kScheduler.number});
    CScheduler* scheduler = nullptr;
    // Stops its own scheduler from the call, so the loop ends at its top.
    class StoppingTarget : public CMsgTarget {
    public:
        explicit StoppingTarget(CScheduler** scheduler) : m_ppScheduler(scheduler) {}
        bool Dispatch(CAppMsg*) override {
            (*m_ppScheduler)->Stop(0);
            return true;
        }

    private:
        CScheduler** m_ppScheduler;
    } target(&scheduler);
    // A period below one step calls the target without sleeping.
    CScheduler stopping(&target, 0, 100);
    scheduler = &stopping;
    stopping.Start();
    stopping.Join();
    // A thread that was told to stop says so as information.
    EXPECT_EQ(trace.Count("i: Exiting CScheduler Thread!"), 1);
}

}  // namespace
