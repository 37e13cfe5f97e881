// Tests of CNamedMutex: error codes, sharing by name, recursion and
// abandonment.
#include "foundation/NamedMutex.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// One row: a name (null allowed), an open or create mode, the error code expected afterwards, and
// whether a handle should exist.
struct ErrorCase {
    const char* name;
    uint32_t mode;
    uint32_t error;
    bool hasHandle;
};

// Mode 7 is neither create nor open: it reports no error yet gets no handle; every row without a
// handle must fail TryLock and return from Lock and Unlock without blocking.
TEST(CNamedMutexTest, ErrorCodesAndHandles) {
    CNamedMutex existing("exists", CNamedMutex::kModeCreate);
    const ErrorCase cases[] = {
        {nullptr, CNamedMutex::kModeCreate, CNamedSyncBase::kErrorNoName, false},
        {"", CNamedMutex::kModeCreate, CNamedSyncBase::kErrorNoName, false},
        {"", CNamedMutex::kModeOpen, CNamedSyncBase::kErrorNoName, false},
        {"nobody made this", CNamedMutex::kModeOpen, CNamedSyncBase::kErrorOpen, false},
        {"fresh", CNamedMutex::kModeCreate, CNamedSyncBase::kErrorNone, true},
        {"exists", CNamedMutex::kModeCreate, CNamedSyncBase::kErrorNone, true},
        {"exists", CNamedMutex::kModeOpen, CNamedSyncBase::kErrorNone, true},
        {"exists", 7, CNamedSyncBase::kErrorNone, false},
    };
    for (const ErrorCase& c : cases) {
        CNamedMutex mutex(c.name, c.mode);
        const std::string label = std::string(c.name ? c.name : "(null)") + " mode " + std::to_string(c.mode);
        EXPECT_EQ(mutex.GetError(), c.error) << label;
        EXPECT_EQ(mutex.HasHandle(), c.hasHandle) << label;
        if (!c.hasHandle) {
            EXPECT_FALSE(mutex.TryLock()) << label;
            mutex.Lock();  // does nothing, must not block
            mutex.Unlock();
        }
    }
    // GetCreatedHere is 1 for the object that made the mutex and 0 for one that only opened it; an
    // empty name leaves a null name and kind 0.
    CNamedMutex created("fresh2", CNamedMutex::kModeCreate);
    EXPECT_STREQ(created.GetName(), "fresh2");
    EXPECT_EQ(created.GetKind(), CNamedSyncImpl::kKindMutex);
    EXPECT_EQ(created.GetCreatedHere(), 1u);
    EXPECT_EQ(CNamedMutex("fresh2", CNamedMutex::kModeOpen).GetCreatedHere(), 0u);
    CNamedMutex unnamed("", CNamedMutex::kModeCreate);
    EXPECT_EQ(unnamed.GetName(), nullptr);
    EXPECT_EQ(unnamed.GetKind(), 0u);
}

// Every port makes its own "mtxsem"; they all share one mutex.
TEST(CNamedMutexTest, ObjectsOfOneNameShareTheMutex) {
    // Creating a name that already exists succeeds and joins the same mutex instead of making a
    // second one.
    CNamedMutex firstPort("mtxsem", CNamedMutex::kModeCreate);
    CNamedMutex secondPort("mtxsem", CNamedMutex::kModeCreate);
    ASSERT_TRUE(firstPort.TryLock());
    EXPECT_TRUE(secondPort.TryLock());  // same thread: recursive
    secondPort.Unlock();
    bool otherThreadGotIt = true;
    // The first lock is still held once after the recursive lock and unlock, so another thread
    // cannot take it until firstPort unlocks.
    std::thread([&] { otherThreadGotIt = secondPort.TryLock(); }).join();
    EXPECT_FALSE(otherThreadGotIt);
    firstPort.Unlock();
    std::thread([&] {
        otherThreadGotIt = secondPort.TryLock();
        secondPort.Unlock();
    }).join();
    EXPECT_TRUE(otherThreadGotIt);
}

TEST(CNamedMutexTest, TryLockAnswersTrueOnAbandonment) {
    CNamedMutex mutex("left behind", CNamedMutex::kModeCreate);
    // The thread ends while holding the mutex; TryLock on the main thread then succeeds, and after
    // the Unlock the mutex is free for yet another thread.
    std::thread([&] { mutex.Lock(); }).join();  // ends holding it
    EXPECT_TRUE(mutex.TryLock());
    mutex.Unlock();
    bool otherThreadGotIt = false;
    std::thread([&] {
        otherThreadGotIt = mutex.TryLock();
        mutex.Unlock();
    }).join();
    EXPECT_TRUE(otherThreadGotIt);
}

TEST(CNamedMutexTest, UnlockByNonOwnerChangesNothing) {
    CNamedMutex mutex("mine", CNamedMutex::kModeCreate);
    mutex.Lock();
    // An Unlock from a thread that does not hold the mutex is ignored, so it stays held and the
    // next thread's TryLock fails until the main thread unlocks.
    std::thread([&] { mutex.Unlock(); }).join();
    bool otherThreadGotIt = true;
    std::thread([&] { otherThreadGotIt = mutex.TryLock(); }).join();
    EXPECT_FALSE(otherThreadGotIt);
    mutex.Unlock();
}

}  // namespace
