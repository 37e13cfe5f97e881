// A failure that repeats on a timer: one error line, then a count, a reminder with the count once
// a minute at error level while it goes on, and one information line when it clears; a place that
// never fails writes nothing.
#include "foundation/RepeatedFailure.h"
#include "foundation/Trace.h"
#include "foundation/tests/TimedLinesFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TRACE_MODULE(97, "RepeatedFailureTest");

namespace {

constexpr char kText[] = "CPlace::Send: send failed!\n";

class RepeatedFailureTest : public TimedLinesFixture {
protected:
    RepeatedFailureTest() : TimedLinesFixture(97) {}

    // Fails `count` times, a step of the timer apart.
    void FailTimes(int count, uint64_t stepMs = 4300) {
        for (int i = 0; i < count; ++i) {
            TRACE_REPEATED_FAILURE(failure, kText);
            clock.Advance(stepMs);
        }
    }

    CRepeatedFailure failure;
};

TEST_F(RepeatedFailureTest, AFailureOnATimerIsOneErrorLineAMinute) {
    // 4.3 s apart: the 14th failure is the first a minute after the first.
    FailTimes(14);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"e: CPlace::Send: send failed!\n"}));
    FailTimes(1);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"e: CPlace::Send: send failed!\n",
                                                 "e: CPlace::Send: send failed! (14 times in the last minute)\n"}));
    EXPECT_TRUE(failure.IsFailing());
}

TEST_F(RepeatedFailureTest, ClearingSaysSoOnceAtInformationLevelAndAFreshFailureIsAnErrorAgain) {
    FailTimes(3);
    TRACE_FAILURE_CLEARED(failure, kText);
    TRACE_FAILURE_CLEARED(failure, kText);
    EXPECT_FALSE(failure.IsFailing());
    FailTimes(1);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"e: CPlace::Send: send failed!\n",
                                                 "i: CPlace::Send: send failed! (cleared after 3 times)\n",
                                                 "e: CPlace::Send: send failed!\n"}));
}

TEST_F(RepeatedFailureTest, APlaceThatNeverFailsWritesNothing) {
    for (int i = 0; i < 20; ++i) {
        TRACE_FAILURE_CLEARED(failure, kText);
        clock.Advance(60000);
    }
    EXPECT_TRUE(trace.Lines().empty());
}

}  // namespace
