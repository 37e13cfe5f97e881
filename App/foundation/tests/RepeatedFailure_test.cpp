// A failure that repeats on a timer: one error line, then a count, a reminder with the count once
// a minute at error level while it goes on, and one information line when it clears; a place that
// never fails writes nothing. Per source, each source's failures are said and cleared on their
// own, and a crowd of sources is one entry.
#include "foundation/RepeatedFailure.h"
#include "foundation/SourceFailures.h"
#include "foundation/Trace.h"
#include "foundation/tests/TimedLinesFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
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

class SourceFailuresTest : public TimedLinesFixture {
protected:
    SourceFailuresTest() : TimedLinesFixture(97) {}

    // The text of the source's failure.
    static std::string TextOf(uint32_t source) {
        char text[48];
        std::snprintf(text, sizeof text, "CPlace::Ask: host %u did not answer!\n", static_cast<unsigned>(source));
        return text;
    }
    void Fail(uint32_t source) { TRACE_SOURCE_FAILURE(failures, source, TextOf(source).c_str()); }
    void Succeed(uint32_t source) { TRACE_SOURCE_FAILURE_CLEARED(failures, source, TextOf(source).c_str()); }

    CSourceFailures failures;
};

TEST_F(SourceFailuresTest, OneSourcesSuccessClearsItsOwnFailuresAlone) {
    Fail(1);
    Fail(2);
    Fail(1);
    Fail(2);
    Succeed(1);
    Fail(2);
    Succeed(2);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"e: CPlace::Ask: host 1 did not answer!\n",
                                                 "e: CPlace::Ask: host 2 did not answer!\n",
                                                 "i: CPlace::Ask: host 1 did not answer! (cleared after 2 times)\n",
                                                 "i: CPlace::Ask: host 2 did not answer! (cleared after 3 times)\n"}));
    EXPECT_EQ(failures.GetFailingCount(), 0u);
}

// Sources beyond the table (hosts forged without end) share one entry: one line when they begin
// and one reminder a minute, however many they are; the sources in the table keep their own.
TEST_F(SourceFailuresTest, ACrowdOfSourcesIsOneLineAMinute) {
    constexpr uint32_t kCrowd = 1000;
    for (uint32_t source = 1; source <= kCrowd; ++source)
        Fail(source);
    EXPECT_EQ(failures.GetFailingCount(), CSourceFailures::kMostSources);
    EXPECT_EQ(Lines().size(), CSourceFailures::kMostSources + 1);
    clock.Advance(CRepeatedFailure::kReportIntervalMs);
    for (uint32_t source = CSourceFailures::kMostSources + 1; source <= kCrowd; ++source)
        Fail(source);
    Fail(1);
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), CSourceFailures::kMostSources + 3);
    EXPECT_EQ(lines[CSourceFailures::kMostSources + 1],
              "e: CPlace::Ask: host 17 did not answer! (984 times in the last minute from other sources)\n");
    EXPECT_EQ(lines.back(), "e: CPlace::Ask: host 1 did not answer!\n") << "its own count, 1, is no count";
}

}  // namespace
