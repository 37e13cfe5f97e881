// Tests of CMessagePump: posting order across producers, pooled messages
// coming back, stopping (idle, busy, right after Start, many times) and what
// destruction leaves alone.
#include "foundation/MessagePump.h"

#include "foundation/MessagePool.h"
#include "foundation/ThreadCheck.h"
#include "foundation/TraceModules.h"
#include "foundation/tests/RuntimeTraceCapture.h"
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kWaitMs = 10000;  // bound on every wait for another thread

class NumberMsg : public CAppMsg {
public:
    NumberMsg() : CAppMsg(1) { ++created; }
    int producer = 0;
    int sequence = 0;
    static inline std::atomic<int> created{0};
};

// Records what it is given, on the pump's thread.
class RecordingTarget : public CMsgTarget {
public:
    bool Dispatch(CAppMsg* message) override {
        auto* number = static_cast<NumberMsg*>(message);
        std::lock_guard lock(m_mutex);
        m_seen.emplace_back(number->producer, number->sequence);
        if (m_seen.size() == m_expected)
            done.Set();
        return true;
    }
    void Expect(size_t count) { m_expected = count; }
    std::vector<std::pair<int, int>> Seen() {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    platform::Event done{platform::EventReset::kManual, false};

private:
    std::mutex m_mutex;
    size_t m_expected = 0;
    std::vector<std::pair<int, int>> m_seen;  // guarded by m_mutex
};

void PostNumbers(CMessagePump& pump, TMessagePool<NumberMsg>& pool, CMsgTarget* target, int producer, int count) {
    for (int i = 0; i < count; ++i) {
        NumberMsg* message = pool.Get();
        message->Set(7, target);
        message->producer = producer;
        message->sequence = i;
        EXPECT_TRUE(pump.Post(message));
    }
}

TEST(MessagePumpTest, TwoProducersKeepTheirOwnOrderAndEveryMessageReturnsToItsPool) {
    constexpr int kPerProducer = 5000;
    TMessagePool<NumberMsg> pool;
    RecordingTarget target;
    target.Expect(2 * kPerProducer);
    NumberMsg::created = 0;
    {
        CMessagePump pump(100, 5000, 0, "TwoProducers");
        pump.Start();
        std::thread first([&] { PostNumbers(pump, pool, &target, 1, kPerProducer); });
        std::thread second([&] { PostNumbers(pump, pool, &target, 2, kPerProducer); });
        first.join();
        second.join();
        ASSERT_EQ(target.done.Wait(kWaitMs), platform::kWaitObject0);
        pump.StopAndWait();
    }
    int next[3] = {0, 0, 0};
    for (const auto& [producer, sequence] : target.Seen()) {
        ASSERT_EQ(sequence, next[producer]) << "producer " << producer;
        ++next[producer];
    }
    EXPECT_EQ(next[1], kPerProducer);
    EXPECT_EQ(next[2], kPerProducer);
    EXPECT_EQ(pool.GetFreeCount(), static_cast<uint32_t>(NumberMsg::created.load()));
}

TEST(MessagePumpTest, AMessageWithoutTargetGoesBackToItsPoolUndispatched) {
    TMessagePool<NumberMsg> pool;
    RecordingTarget target;
    target.Expect(1);
    CMessagePump pump(100, 5000, 0, "NoTarget");
    pump.Start();
    NumberMsg* orphan = pool.Get();
    NumberMsg* numbered = pool.Get();
    orphan->Set(1, nullptr);
    numbered->Set(1, &target);
    pump.Post(orphan);
    pump.Post(numbered);  // dispatched after the orphan
    ASSERT_EQ(target.done.Wait(kWaitMs), platform::kWaitObject0);
    pump.StopAndWait();
    EXPECT_EQ(target.Seen().size(), 1u);
    EXPECT_EQ(pool.GetFreeCount(), 2u);
}

// Frees a message that has no owner, as a handler of such messages does.
class FreeingTarget : public CMsgTarget {
public:
    bool Dispatch(CAppMsg* message) override {
        delete message;
        freed.Set();
        return true;
    }
    platform::Event freed{platform::EventReset::kManual, false};
};

TEST(MessagePumpTest, AMessageWithoutOwnerIsNotTouchedAfterDispatch) {
    FreeingTarget target;
    CMessagePump pump(100, 5000, 0, "Unowned");
    pump.Start();
    auto* message = new NumberMsg;
    message->Set(1, &target);
    pump.Post(message);  // under the address sanitizer, a touch after the delete fails here
    ASSERT_EQ(target.freed.Wait(kWaitMs), platform::kWaitObject0);
    pump.StopAndWait();
}

// Tells when its loop has tested m_bRun and is about to wait for a message.
class ObservedPump : public CMessagePump {
public:
    explicit ObservedPump(const char* name) : CMessagePump(100, 5000, 0, name) {}
    platform::Event waiting{platform::EventReset::kAuto, false};

protected:
    CAppMsg* WaitForMsg() override {
        waiting.Set();
        return CMessagePump::WaitForMsg();
    }
};

TEST(MessagePumpTest, StopAndWaitOnAnIdlePumpEndsItWithExitCode0) {
    CMessagePump never(100, 5000, 0, "NeverStarted");
    never.StopAndWait();  // the loop never started: returns at once

    CRuntimeTraceCapture capture({0, trace_modules::kMessagePump.number});
    ObservedPump pump("Idle");
    pump.Start();
    ASSERT_EQ(pump.waiting.Wait(kWaitMs), platform::kWaitObject0);
    pump.StopAndWait();
    EXPECT_EQ(pump.GetQueuedCount(), 0u);  // the null message woke it and was taken
    pump.Join();
    uint32_t code = 99;
    ASSERT_TRUE(pump.GetThreadExitCode(code));
    EXPECT_EQ(code, 0u);
    // A pump that was told to stop says so as information.
    EXPECT_EQ(capture.CountEndingWith("i: CMessagePump::Driver: m_bRun is false! Exiting Thread!\n"), 1u);
}

// Runs a function on the pump's thread when dispatched.
class FunctionTarget : public CMsgTarget {
public:
    explicit FunctionTarget(std::function<void()> function) : m_function(std::move(function)) {}
    bool Dispatch(CAppMsg*) override {
        m_function();
        done.Set();
        return true;
    }
    platform::Event done{platform::EventReset::kManual, false};

private:
    std::function<void()> m_function;
};

TEST(MessagePumpTest, TheLoopHoldsItsThreadRoleUntilStopAndWaitReturns) {
    CThreadRole role("RolePump");
    CMessagePump pump(100, 5000, 0, "RolePump");
    pump.SetThreadRole(role);
    pump.Start();
    bool onRole = false;
    FunctionTarget target([&] { onRole = role.IsCurrentThread(); });
    CAppMsg message(0);
    message.Set(0, &target);
    pump.Post(&message);
    ASSERT_EQ(target.done.Wait(kWaitMs), platform::kWaitObject0);
    EXPECT_TRUE(onRole);
    EXPECT_FALSE(role.IsCurrentThread());
    pump.StopAndWait();
    // Let go by now: another thread takes it (a debug build ends the program if it is still held).
    const CThreadRole::CHold standIn(role);
    EXPECT_TRUE(role.IsCurrentThread());
}

TEST(MessagePumpTest, APumpWhoseThreadWasReleasedUnstartedStopsAtOnce) {
    CMessagePump pump(100, 5000, 0, "Released");
    pump.Join();   // lets the waiting thread go without running the loop
    pump.Start();  // too late: nothing runs, and nothing waits for it
    pump.StopAndWait();
    uint32_t code = 0;
    EXPECT_FALSE(pump.GetThreadExitCode(code));
}

// Blocks in the dispatch of the first message until released.
class BlockingTarget : public CMsgTarget {
public:
    bool Dispatch(CAppMsg*) override {
        ++dispatched;
        if (dispatched == 1) {
            inside.Set();
            release.Wait(platform::kInfinite);
        }
        return true;
    }
    std::atomic<int> dispatched{0};
    platform::Event inside{platform::EventReset::kManual, false};
    platform::Event release{platform::EventReset::kManual, false};
};

TEST(MessagePumpTest, StopAndWaitFinishesTheMessageInHandAndLeavesTheQueuedOnes) {
    TMessagePool<NumberMsg> pool;
    BlockingTarget target;
    NumberMsg left[3];  // stay queued, so they belong to the test
    CMessagePump pump(100, 5000, 0, "Busy");
    pump.Start();
    PostNumbers(pump, pool, &target, 1, 1);
    ASSERT_EQ(target.inside.Wait(kWaitMs), platform::kWaitObject0);
    for (NumberMsg& message : left) {
        message.Set(1, &target);
        pump.Post(&message);
    }

    std::thread stopper([&] { pump.StopAndWait(); });
    // StopAndWait stops the pump before it posts its null message, so four
    // queued entries mean the stop is in place.
    for (int spins = 0; pump.GetQueuedCount() < 4 && spins < 10000000; ++spins)
        std::this_thread::yield();
    ASSERT_EQ(pump.GetQueuedCount(), 4u);
    target.release.Set();
    stopper.join();

    EXPECT_EQ(target.dispatched.load(), 1);
    EXPECT_EQ(pump.GetQueuedCount(), 4u);
    EXPECT_EQ(pool.GetFreeCount(), 1u);  // only the dispatched one came back
}

TEST(MessagePumpTest, DestroyingAPumpDropsQueuedMessagesWithoutReturningThem) {
    TMessagePool<NumberMsg> pool;
    RecordingTarget target;
    std::vector<NumberMsg*> queued;
    {
        CMessagePump pump(100, 5000, 0, "NeverStarted");
        for (int i = 0; i < 3; ++i) {
            queued.push_back(pool.Get());
            queued.back()->Set(1, &target);
            pump.Post(queued.back());
        }
        EXPECT_EQ(pump.GetQueuedCount(), 3u);
    }
    EXPECT_EQ(pool.GetFreeCount(), 0u);
    EXPECT_TRUE(target.Seen().empty());
    for (NumberMsg* message : queued)
        message->ReleaseToOwner();  // they are the test's again
}

TEST(MessagePumpTest, ReturnQueuedGivesQueuedMessagesBackUndispatched) {
    TMessagePool<NumberMsg> pool;
    RecordingTarget target;
    CMessagePump pump(100, 5000, 0, "Returning");
    for (int i = 0; i < 3; ++i) {
        NumberMsg* message = pool.Get();
        message->Set(1, &target);
        pump.Post(message);
    }
    pump.Post(nullptr);
    ASSERT_EQ(pump.GetQueuedCount(), 4u);

    pump.ReturnQueued();

    EXPECT_EQ(pump.GetQueuedCount(), 0u);
    EXPECT_EQ(pool.GetFreeCount(), 3u);
    EXPECT_TRUE(target.Seen().empty());
}

// Ten thousand start/stop cycles in two runs of 5,000 (each its own test, so
// that each keeps its own watchdog under the sanitizers): stopping right after
// Start, and stopping with a message posted that is dispatched or left queued.
void RunStartStopCycles(int cycles, bool postOne) {
    RecordingTarget target;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        // Outlives the pump, which may leave it queued: it belongs to the test.
        NumberMsg unowned;
        unowned.Set(1, &target);
        CMessagePump pump(100, 5000, 0, "Cycle");
        const size_t seenBefore = target.Seen().size();
        pump.Start();
        if (postOne)
            pump.Post(&unowned);
        pump.StopAndWait();
        pump.Join();
        uint32_t code = 99;
        ASSERT_TRUE(pump.GetThreadExitCode(code)) << cycle;
        ASSERT_EQ(code, 0u) << cycle;
        // Dispatched once, or still queued ahead of StopAndWait's null message.
        const bool dispatched = target.Seen().size() == seenBefore + 1;
        ASSERT_LE(target.Seen().size(), seenBefore + 1) << cycle;
        if (postOne)
            ASSERT_EQ(dispatched, pump.GetQueuedCount() < 2) << cycle;
        else
            ASSERT_FALSE(dispatched) << cycle;
    }
}

TEST(MessagePumpTest, FiveThousandStopsRightAfterStartEndCleanly) { RunStartStopCycles(5000, false); }

TEST(MessagePumpTest, FiveThousandStopsWithAMessagePostedEndCleanly) { RunStartStopCycles(5000, true); }

}  // namespace
