// The steps of a call across hubs as the people at the consoles and the far end see them, for
// the multi-hub tests.
#pragma once

#include "tools/corvane/tests/HubsRig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane_test {

// A test with hubs in namespaces of their own, skipped where namespaces cannot be built.
class HubsTest : public ::testing::Test {
protected:
    HubsTest(int count, int subnet) : m_rig(count, subnet) {}
    void SetUp() override {
        const std::string why = testing_support::NetworkNamespaces::WhyUnavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(m_rig.IsReady());
    }

    HubsRig m_rig;
};

// Every device table of every hub: hub 1's devices toward each studio hub, then each studio
// hub's device.
std::vector<std::string> Tables(HubsRig& rig);

// Waits until each studio's producer sees its lines usable (the hub has joined and the line
// manager has counted the free lines), then rings 201 once; the line that rings in every studio
// given, empty (with a failure) when a studio did not see it ring.
std::string RingOnce(HubsRig& rig, const std::vector<int>& studioHubs, std::chrono::seconds joinBound = kJoinBound);

// A talent console of the studio presses the button (a console command); true when the line
// then showed the state.
bool TalentPress(HubsRig& rig, int studioHub, const std::string& button, const std::string& line,
                 const std::string& state);

// The producer answers the ringing line, readies it (as the producer console at hub `at`), and
// the studio's talent airs it; true when the talent saw it on air and each hub's tables changed
// without an unswitched crosspoint.
bool AirCall(HubsRig& rig, int studioHub, const std::string& line, int at = -1);

// The talent of the studio drops the call on air with one press; true when the far end is idle
// again.
bool DropCall(HubsRig& rig, int studioHub, const std::string& line);

// The hubs wrote no error line (since the lines counted in since, each hub's own); when they did,
// each hub's log is shown, with `during` saying what the test had done.
void ExpectNoErrorLine(HubsRig& rig, const std::string& during, const std::vector<size_t>& since = {});

// Every hub stops as an operator stops it and exits with status 0: hub 1 first, then the studio
// hubs at once. No hub wrote an error-level line in its run (after the lines `since` of each when
// given: a hub killed and started anew is no healthy run, and the others say that its previous run
// is dead). A hub that stops tells no peer of it; hub 1 is the one that tells the others unasked (a
// line's state, a number's free lines at its next pool update), so stopped after a studio hub it
// could be telling one that has gone, and rightly take it for mostly dead. Stopped first, it tells
// only hubs that are there; the studio hubs ask hub 1 nothing while no console acts, and stop long
// before they would take its silence for death.
void ExpectQuietStop(HubsRig& rig, const std::vector<size_t>& since = {});

// Tables once the caller of a ringing call hears the ringing sound: one of hub 1's tables joins
// the B-channel's timeslot 000, and the ringing sound crosses the cable on both sides; with a
// failure when that does not come within the bound.
std::vector<std::string> RingingTables(HubsRig& rig);

// Tables once the audio thread has taken away every crosspoint of a call that was dropped:
// each that the tables held on air (`onAir`) and not while the call rang (`ringing`); with a
// failure when one is still there after the bound.
std::vector<std::string> SettledTables(HubsRig& rig, const std::vector<std::string>& ringing,
                                       const std::vector<std::string>& onAir);

// Whether a crosspoint table joins the timeslot (three hex digits) to anything.
bool Joins(const std::string& table, const std::string& timeslot);
// The channels of a studio hub's device, its spans to hub 1, that its crosspoint table joins to
// anything, each once.
std::vector<std::string> SpansJoined(const std::string& table);
// Whether a studio hub's crosspoint table joins a span to hub 1 to anything.
inline bool JoinsASpan(const std::string& table) { return !SpansJoined(table).empty(); }

// Hub 1 hears its ringing sound from a studio hub: its ring receivers (0fd, 0fe) are joined to
// spans on its device toward that hub, and that hub joins the same spans to its ringing sound.
// What is missing, empty when the ringing sound crosses the cable on both sides.
std::string RingingSoundMissing(HubsRig& rig);

}  // namespace corvane_test
