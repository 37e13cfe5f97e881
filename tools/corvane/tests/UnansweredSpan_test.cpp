// Two hubs as one system (see HubsRig.h). Studio2's talent airs a call on hub 1's line: Studio2's
// hub joins its hybrid to the line through a span of the cable, which hub 1 (the smaller id)
// allocates when Studio2's hub asks it. Here hub 1 leaves that request unanswered: each of its
// tries is lost on the way (a library preloaded into Studio2's hub drops them while a file
// exists), as when both hubs' audio threads ask each other at once and each waits out the other,
// or when hub 1 stands for a moment. The call goes on air all the same: the talent's console shows
// it ON_AIR and the far end is connected, but neither hub's crosspoint table joins the call to the
// cable, so the caller and the studio do not hear each other. The span is asked again until hub 1
// answers; once it does, the call's audio crosses the cable, both tables join it, and one press
// drops the call. A span that comes late is no fault an operator must act on: no hub writes an
// error-level line.
#include "tools/corvane/tests/HubsCall.h"

#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace corvane_test;

constexpr int kSubnet = 90;
constexpr int kStudio2 = 1;
// What Studio2's hub says (its span requests' module on) when a span request went unanswered.
const char* const kSpanUnanswered = "RCM proxy: AllocSpan to 00000001 failed on SendRequest";
// The caller's B-channel on hub 1, and hub 1's device toward Studio2's hub.
const char* const kCallerTimeslot = "000";
constexpr int kTableOfHub1 = 0;
constexpr int kTableOfStudio2 = 1;

class UnansweredSpanTest : public HubsTest {
protected:
    UnansweredSpanTest() : HubsTest(2, kSubnet) {
        m_rig.TraceModules("78");
        // The sanitizer's runtime lets the library come first when asked to.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        m_rig.SetEnvironment(kStudio2, {{"LD_PRELOAD", TOVRA_DROP_SPAN_REQUESTS},
                                        {"TOVRA_DROP_SPANS_WHILE", m_dropping.string()},
                                        {"ASAN_OPTIONS", std::string(sanitizer != nullptr ? sanitizer : "") +
                                                             ":verify_asan_link_order=0"}});
    }

    // Span requests of Studio2's hub are lost from now until LetSpansThrough.
    void LoseSpans() { std::ofstream(m_dropping) << "dropping\n"; }
    void LetSpansThrough() { std::filesystem::remove(m_dropping); }

    // Whether the tables join the call across the cable: hub 1 joins the caller's B-channel to a
    // channel of the cable, and Studio2's hub joins that channel to something.
    static bool CallCrossesTheCable(const std::vector<std::string>& tables, const std::vector<std::string>& before) {
        for (const std::string& span : SpansJoined(tables[kTableOfStudio2])) {
            const std::vector<std::string> spans = SpansJoined(before[kTableOfStudio2]);
            if (std::find(spans.begin(), spans.end(), span) != spans.end())
                continue;
            if (Joins(tables[kTableOfHub1], kCallerTimeslot) && Joins(tables[kTableOfHub1], span))
                return true;
        }
        return false;
    }

    testing_support::TempRoot m_files;
    const std::filesystem::path m_dropping = m_files.Path() / "drop-spans";
};

TEST_F(UnansweredSpanTest, ACallAiredWhileItsSpanGoesUnansweredHearsTheStudioOnceTheBoardsHubAnswers) {
    m_rig.Start(0);
    m_rig.Start(kStudio2);
    const std::string line = RingOnce(m_rig, {kStudio2});
    ASSERT_FALSE(line.empty());
    const std::string answered = m_rig.Producer(kStudio2, "\"line " + line + " 0\" \"watch 10 1\"");
    ASSERT_NE(std::string::npos, answered.find("line=" + line + " state=SPEAKER")) << answered;
    const std::string held = m_rig.Producer(kStudio2, "\"hold -1\" \"watch 10 1\"");
    ASSERT_NE(std::string::npos, held.find("line=" + line + " state=READY_NEXT")) << held;
    const std::vector<std::string> before = Tables(m_rig);
    ASSERT_FALSE(CallCrossesTheCable(before, before));

    LoseSpans();
    const size_t since = m_rig.Hub(kStudio2).LinesRead();
    ASSERT_TRUE(TalentPress(m_rig, kStudio2, "line " + line + " 0", line, "ON_AIR"));
    EXPECT_TRUE(m_rig.FarEndShows("incoming-connected")) << m_rig.Simnet("status");
    EXPECT_TRUE(m_rig.Hub(kStudio2).WaitForAllOf({kSpanUnanswered}, kStartBound, since).empty()) << m_rig.Logs();
    EXPECT_FALSE(CallCrossesTheCable(Tables(m_rig), before)) << "no audio while hub 1 leaves the span unanswered";

    LetSpansThrough();
    const std::vector<std::string> after = WaitUntil(
        m_rig, [this] { return Tables(m_rig); },
        [&before](const std::vector<std::string>& tables) { return CallCrossesTheCable(tables, before); }, kStartBound);
    EXPECT_TRUE(CallCrossesTheCable(after, before)) << "the call's audio once hub 1 answers\n"
                                                    << after[kTableOfHub1] << "--\n"
                                                    << after[kTableOfStudio2] << m_rig.Logs();
    EXPECT_TRUE(DropCall(m_rig, kStudio2, line));
    ExpectNoErrorLine(m_rig, "a call aired while its span went unanswered");
}

}  // namespace
