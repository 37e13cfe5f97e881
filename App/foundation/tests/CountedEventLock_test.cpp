// Tests of the counted lock: shared holders together, exclusive holders alone,
// shared holders nesting while an exclusive holder waits.
#include "foundation/CountedEventLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Gives another thread plenty of chances to run; a thread that could go on
// will have done so by then. Used only to show that a thread stays blocked.
void LetOthersRun() {
    for (int i = 0; i < 2000; ++i)
        std::this_thread::yield();
}

TEST(CCountedEventLockTest, WriterWaitsForEverySharedHolder) {
    CCountedEventLock lock;
    lock.EnterShared();
    lock.EnterShared();
    std::atomic<bool> writerIn{false};
    std::thread writer([&] {
        lock.EnterExclusive();
        writerIn = true;
        lock.LeaveExclusive();
    });
    LetOthersRun();
    EXPECT_FALSE(writerIn);
    lock.LeaveShared();
    LetOthersRun();
    EXPECT_FALSE(writerIn);
    lock.LeaveShared();
    writer.join();
    EXPECT_TRUE(writerIn);
}

// A reader arriving while the group holds the event enters at once, even
// though a writer is already waiting (it would deadlock here otherwise).
TEST(CCountedEventLockTest, SharedHoldersNestWhileWriterWaits) {
    CCountedEventLock lock;
    lock.EnterShared();
    std::atomic<bool> writerIn{false};
    std::thread writer([&] {
        lock.EnterExclusive();
        writerIn = true;
        lock.LeaveExclusive();
    });
    LetOthersRun();
    lock.EnterShared();
    lock.LeaveShared();
    EXPECT_FALSE(writerIn);
    lock.LeaveShared();
    writer.join();
    EXPECT_TRUE(writerIn);
}

TEST(CCountedEventLockTest, ReaderWaitsForWriterAndBlocksLaterReaders) {
    CCountedEventLock lock;
    lock.EnterExclusive();
    std::atomic<int> readersIn{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i)
        readers.emplace_back([&] {
            lock.EnterShared();
            ++readersIn;
            lock.LeaveShared();
        });
    LetOthersRun();
    EXPECT_EQ(readersIn, 0);
    lock.LeaveExclusive();
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(readersIn, 2);
    lock.EnterExclusive();  // free again
    lock.LeaveExclusive();
}

// The group's hold may end on another thread than the one that began it.
TEST(CCountedEventLockTest, LastSharedHolderMayBeAnotherThread) {
    CCountedEventLock lock;
    lock.EnterShared();
    std::thread([&] {
        lock.EnterShared();
        lock.LeaveShared();
        lock.LeaveShared();  // gives back the main thread's hold too
    }).join();
    lock.EnterExclusive();
    lock.LeaveExclusive();
    lock.LeaveShared();  // unbalanced: refused, the lock stays free
    lock.EnterExclusive();
    lock.LeaveExclusive();
}

// Readers check an invariant that writers break only while they hold the lock.
TEST(CCountedEventLockTest, ExclusiveAndSharedHoldersNeverOverlap) {
    CCountedEventLock lock;
    int first = 0;
    int second = 0;  // equal to first whenever nobody holds the lock exclusively
    std::atomic<bool> torn{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3000; ++i) {
                if (t % 3 == 0) {
                    lock.EnterExclusive();
                    ++first;
                    ++second;
                    lock.LeaveExclusive();
                    continue;
                }
                lock.EnterShared();
                if (first != second)
                    torn = true;
                lock.LeaveShared();
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(torn);
    EXPECT_EQ(first, 2 * 3000);
}

}  // namespace
