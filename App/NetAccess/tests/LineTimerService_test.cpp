// The lines' time-out service on an injected clock: order, cancelling, and
// waiting for a running action.
#include "NetAccess/LineTimerService.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

// Records the ids whose time-outs ran, and lets a test wait for them.
class Recorder : public CLineTimerClient {
public:
    // Called when a time-out runs. Ids are stored in firing order and any waiter is woken.
    void OnLineTimer(std::uint64_t id) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fired.push_back(id);
        m_changed.notify_all();
    }
    // Waits (real time, bounded) until count actions have run.
    std::vector<std::uint64_t> WaitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The 10-second bound keeps a missing time-out from hanging the test. On time-out it
        // returns what fired so far, and the comparison then fails.
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_fired.size() >= count; });
        return m_fired;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::uint64_t> m_fired;
};

class LineTimerServiceTest : public ::testing::Test {
protected:
    platform::FakeClock m_clock;
    // Installs the fake clock for the fixture's lifetime. Declared after m_clock, it is destroyed
    // before the clock is.
    platform::ScopedClock m_scoped{m_clock};
    Recorder m_recorder;
};

TEST_F(LineTimerServiceTest, TimeOutsRunInDeadlineOrderWhenTheirTimeComes) {
    CLineTimerService service;
    const std::uint64_t late = service.Arm(5000, &m_recorder);
    const std::uint64_t early = service.Arm(2000, &m_recorder);
    EXPECT_NE(late, early);
    EXPECT_EQ(2u, service.GetPendingCount());

    // Nothing is due at 1999. The next step reaches 5000, past both deadlines, and they still run
    // earliest first rather than in arming order.
    m_clock.Advance(1999);
    m_clock.Advance(3001);
    EXPECT_EQ((std::vector<std::uint64_t>{early, late}), m_recorder.WaitFor(2));
    EXPECT_EQ(0u, service.GetPendingCount());
}

TEST_F(LineTimerServiceTest, ACancelledTimeOutNeverRuns) {
    CLineTimerService service;
    const std::uint64_t cancelled = service.Arm(1000, &m_recorder);
    const std::uint64_t kept = service.Arm(2000, &m_recorder);
    // Cancel returns true only once for a pending id, and false for 0.
    EXPECT_TRUE(service.Cancel(cancelled));
    EXPECT_FALSE(service.Cancel(cancelled));
    EXPECT_FALSE(service.Cancel(0));

    // The kept time-out runs after the cancelled one would have.
    m_clock.Advance(2000);
    EXPECT_EQ((std::vector<std::uint64_t>{kept}), m_recorder.WaitFor(1));
    // A time-out that has already run can no longer be cancelled.
    EXPECT_FALSE(service.Cancel(kept));
}

// An action that blocks until released, to show CancelAndWait waiting for it.
class Blocker : public CLineTimerClient {
public:
    // Marks itself entered, then holds the thread running it until Release.
    void OnLineTimer(std::uint64_t) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_released; });
        m_finished = true;
    }
    void WaitEntered() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_entered; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    bool Finished() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_finished;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_released = false;
    bool m_finished = false;
};

TEST_F(LineTimerServiceTest, CancelAndWaitReturnsOnlyAfterARunningAction) {
    CLineTimerService service;
    Blocker blocker;
    const std::uint64_t id = service.Arm(10, &blocker);
    m_clock.Advance(10);
    // Waits until the action is running, so CancelAndWait meets it mid-run rather than pending.
    blocker.WaitEntered();
    std::thread releaser([&] { blocker.Release(); });
    // Returns false because the time-out had already fired. That it returns only after the action
    // finished is what Finished checks next.
    EXPECT_FALSE(service.CancelAndWait(id));
    EXPECT_TRUE(blocker.Finished());
    releaser.join();
}

TEST_F(LineTimerServiceTest, DestroyingTheServiceDropsPendingTimeOuts) {
    {
        CLineTimerService service;
        service.Arm(1000, &m_recorder);
    }
    m_clock.Advance(5000);
    // WaitFor(0) returns at once, so this is a snapshot taken after the clock passed the deadline.
    EXPECT_TRUE(m_recorder.WaitFor(0).empty());
}

}  // namespace
