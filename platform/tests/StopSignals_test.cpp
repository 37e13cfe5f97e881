// Tests of the stop signals: a blocked stop signal waits for the thread that takes it.
#include "platform/StopSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>

#include <pthread.h>

namespace platform {
namespace {

TEST(StopSignalsTest, ABlockedStopSignalIsTakenByTheWaitingThreadAndNamed) {
    // Run in a thread of its own, so that the test runner's threads keep their mask.
    std::async(std::launch::async, [] {
        ASSERT_TRUE(BlockStopSignals());
        for (const int sent : {SIGTERM, SIGINT}) {
            // Sent to this thread while blocked, the signal stays pending until taken.
            ASSERT_EQ(0, pthread_kill(pthread_self(), sent));
            EXPECT_EQ(sent, WaitForStopSignal());
        }
    }).get();
}

}  // namespace
}  // namespace platform
