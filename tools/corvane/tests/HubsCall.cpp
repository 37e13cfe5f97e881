// The steps of a call across hubs.
#include "tools/corvane/tests/HubsCall.h"

#include <algorithm>
#include <future>
#include <sstream>

namespace corvane_test {

namespace {

// Helpers that drive a call across hubs step by step and read the hubs' crosspoint tables as text.
// A table line counts as a crosspoint only when it has at least three words, and its first two
// words are the joined timeslots. Tables() fixes the order every index here relies on: hub 1's
// devices toward each studio hub first, then each studio hub's own device. RingOnce, AirCall and
// DropCall follow a call from ring to drop, and RingingTables and SettledTables poll with
// WaitUntil until the tables reach the expected state or the bound passes.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The crosspoints of a table as pairs of its first two columns.
std::vector<std::pair<std::string, std::string>> Crosspoints(const std::string& table) {
    std::vector<std::pair<std::string, std::string>> points;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first;
        std::string second;
        std::string rest;
        // Lines with fewer than three words, such as a short header, are skipped; "101 0fd x"
        // gives the pair (101, 0fd).
        if (words >> first >> second >> rest)
            points.emplace_back(first, second);
    }
    return points;
}

}  // namespace

bool Joins(const std::string& table, const std::string& timeslot) {
    for (const auto& [first, second] : Crosspoints(table)) {
        // The direction of a crosspoint does not matter: the timeslot may be in either column.
        if (first == timeslot || second == timeslot)
            return true;
    }
    return false;
}

namespace {

// The simulated devices' PCM base is 100: their 30 channels are the timeslots 101 to 11f.
bool IsChannelTimeslot(const std::string& timeslot) {
    // Read as hex, "11f" is 287, the last channel; "100" is the PCM base itself and is not a
    // channel.
    const unsigned long value = std::stoul(timeslot, nullptr, 16);
    return value > 0x100 && value <= 0x11f;
}

}  // namespace

std::vector<std::string> SpansJoined(const std::string& table) {
    std::vector<std::string> spans;
    for (const auto& [first, second] : Crosspoints(table)) {
        for (const std::string& timeslot : {first, second}) {
            // The linear search keeps each span once, in the order first met.
            if (IsChannelTimeslot(timeslot) && std::find(spans.begin(), spans.end(), timeslot) == spans.end())
                spans.push_back(timeslot);
        }
    }
    return spans;
}

std::vector<std::string> Tables(HubsRig& rig) {
    std::vector<std::string> tables;
    // Hub 1 has Count()-1 devices, one per studio hub; with three hubs, tables 0 and 1 are hub 1's
    // and tables 2 and 3 are hubs 2 and 3.
    for (int device = 0; device + 1 < rig.Count(); ++device)
        tables.push_back(rig.Table(0, device));
    for (int i = 1; i < rig.Count(); ++i)
        tables.push_back(rig.Table(i));
    return tables;
}

std::string RingOnce(HubsRig& rig, const std::vector<int>& studioHubs, std::chrono::seconds joinBound) {
    // Every studio must first show an idle line, so the ring is not sent before the hubs have
    // joined.
    for (int studio : studioHubs) {
        if (rig.StudioShows(studio, "IDLE", joinBound).empty()) {
            ADD_FAILURE() << "Studio" << studio + 1 << " never showed a usable line\n" << rig.Logs();
            return {};
        }
    }
    if (rig.Ring().empty()) {
        ADD_FAILURE() << "the far end could not ring";
        return {};
    }
    std::string line;
    for (int studio : studioHubs) {
        const std::string rung = rig.StudioShows(studio, "RINGING", std::chrono::seconds(10));
        EXPECT_FALSE(rung.empty()) << "the ring is offered to Studio" << studio + 1 << "\n" << rig.Logs();
        // The first studio that rings sets `line`, and every later studio must show that same
        // line.
        EXPECT_TRUE(line.empty() || rung == line) << "one position in every studio";
        line = rung;
    }
    return line;
}

bool TalentPress(HubsRig& rig, int studioHub, const std::string& button, const std::string& line,
                 const std::string& state) {
    const std::unique_ptr<testing_support::ChildProcess> talent = rig.Talent(studioHub);
    // Without a talent console, the press fails with no further expectations.
    if (!talent)
        return false;
    const std::string studio = "Studio" + std::to_string(studioHub + 1);
    EXPECT_TRUE(talent->Send("join " + studio) && talent->Send("talent") && talent->Send(button));
    const bool seen = ConsoleSees(*talent, line, state);
    EXPECT_TRUE(seen) << talent->Transcript() << rig.Logs();
    // Closing its input ends the console, which must then exit with status 0.
    talent->CloseInput();
    EXPECT_EQ(0, talent->Finish(kStartBound)) << talent->Transcript();
    return seen;
}

namespace {

// On air, hub 1's device toward the studio joins the B-channel's timeslot to a span and the
// studio hub joins the span to its hybrid; no crosspoint is left unswitched.
void ExpectTheCallAcrossTheCable(HubsRig& rig, int studioHub, const std::vector<std::string>& before) {
    // With three hubs and studioHub 2, these are table 1 (hub 1's device toward hub 3) and table 3
    // (hub 3's own device).
    for (size_t t : {static_cast<size_t>(studioHub - 1), static_cast<size_t>(rig.Count() - 2 + studioHub)}) {
        // Polls until the table differs from the snapshot taken before the answer, for at most
        // kStartBound.
        const std::string table = WaitUntil(
            rig, [&] { return Tables(rig)[t]; }, [&](const std::string& s) { return s != before[t]; }, kStartBound);
        EXPECT_NE(before[t], table) << "table " << t;
        EXPECT_EQ(std::string::npos, table.find("fff")) << "table " << t << ": " << table;
    }
}

}  // namespace

bool AirCall(HubsRig& rig, int studioHub, const std::string& line, int at) {
    // A negative `at` means the producer console on the studio's own hub.
    SCOPED_TRACE("the producer's console at hub " + std::to_string((at < 0 ? studioHub : at) + 1));
    // The snapshot is taken before the answer, so ExpectTheCallAcrossTheCable can see the tables
    // change.
    const std::vector<std::string> before = Tables(rig);
    const std::string answered = rig.Producer(studioHub, Quoted("line " + line + " 0") + " \"watch 10 1\"", at);
    EXPECT_NE(std::string::npos, answered.find("line=" + line + " state=SPEAKER")) << answered;
    EXPECT_TRUE(rig.FarEndShows("incoming-connected")) << rig.Simnet("status");
    const std::string held = rig.Producer(studioHub, "\"hold -1\" \"watch 10 1\"", at);
    EXPECT_NE(std::string::npos, held.find("line=" + line + " state=READY_NEXT")) << held << rig.Logs();
    if (!TalentPress(rig, studioHub, "line " + line + " 0", line, "ON_AIR"))
        return false;
    ExpectTheCallAcrossTheCable(rig, studioHub, before);
    return true;
}

bool DropCall(HubsRig& rig, int studioHub, const std::string& line) {
    // The press's own result is not used; the drop counts only once the far end's B-channel is
    // idle.
    TalentPress(rig, studioHub, "drop 0", line, "IDLE");
    const bool idle = rig.FarEndShows("bchan 1: idle");
    EXPECT_TRUE(idle) << rig.Simnet("status");
    return idle;
}

void ExpectNoErrorLine(HubsRig& rig, const std::string& during, const std::vector<size_t>& since) {
    EXPECT_EQ(std::vector<std::string>(), rig.ErrorLines(since)) << during << "\n" << rig.Logs();
}

void ExpectQuietStop(HubsRig& rig, const std::vector<size_t>& since) {
    // Hub 1 stops alone and first, for the reason given with the declaration; the studio hubs then
    // stop concurrently.
    EXPECT_EQ(0, rig.Stop(0)) << "hub 1";
    std::vector<std::future<int>> stops;
    for (int i = 1; i < rig.Count(); ++i)
        stops.push_back(std::async(std::launch::async, [&rig, i] { return rig.Stop(i); }));
    for (int i = 1; i < rig.Count(); ++i)
        EXPECT_EQ(0, stops[static_cast<size_t>(i - 1)].get()) << "hub " << i + 1;
    ExpectNoErrorLine(rig, "the stop", since);
}

namespace {

// The crosspoints of each table on air that it did not hold while the call rang.
std::vector<std::vector<std::pair<std::string, std::string>>> CallCrosspoints(const std::vector<std::string>& ringing,
                                                                              const std::vector<std::string>& onAir) {
    std::vector<std::vector<std::pair<std::string, std::string>>> made;
    for (size_t t = 0; t < onAir.size(); ++t) {
        // An on-air table with no ringing counterpart is compared with an empty table, so all of
        // its crosspoints count as the call's.
        const auto before = Crosspoints(t < ringing.size() ? ringing[t] : std::string());
        auto& points = made.emplace_back();
        for (const auto& point : Crosspoints(onAir[t])) {
            if (std::find(before.begin(), before.end(), point) == before.end())
                points.push_back(point);
        }
    }
    return made;
}

// What of the call's crosspoints the tables still hold, empty when none.
std::string LeftOf(const std::vector<std::vector<std::pair<std::string, std::string>>>& made,
                   const std::vector<std::string>& tables) {
    std::string left;
    for (size_t t = 0; t < made.size() && t < tables.size(); ++t) {
        const auto now = Crosspoints(tables[t]);
        for (const auto& point : made[t]) {
            // Each of the call's crosspoints still present is named with its table index, so a
            // failure says where.
            if (std::find(now.begin(), now.end(), point) != now.end())
                left += "table " + std::to_string(t) + ": " + point.first + " " + point.second + "; ";
        }
    }
    return left;
}

}  // namespace

std::vector<std::string> RingingTables(HubsRig& rig) {
    std::vector<std::string> tables;
    const auto callerHearsIt = [&rig, &tables] {
        // Only hub 1's tables, indices 0 to Count()-2, can hold the B-channel's timeslot.
        for (int device = 0; device + 1 < rig.Count(); ++device) {
            if (Joins(tables[static_cast<size_t>(device)], "000"))
                return true;
        }
        return false;
    };
    const std::string missing = WaitUntil(
        rig,
        [&] {
            tables = Tables(rig);
            const std::string sound = RingingSoundMissing(rig);
            // The two reasons are joined into one string; an empty string means both hold, and
            // `tables` keeps the last poll's result.
            return callerHearsIt() ? sound : sound + "the caller's timeslot 000 joined to nothing; ";
        },
        [](const std::string& s) { return s.empty(); }, kStartBound);
    EXPECT_EQ("", missing) << "the ringing sound of a ringing call";
    return tables;
}

std::vector<std::string> SettledTables(HubsRig& rig, const std::vector<std::string>& ringing,
                                       const std::vector<std::string>& onAir) {
    const auto made = CallCrosspoints(ringing, onAir);
    std::vector<std::string> tables;
    const std::string left = WaitUntil(
        rig,
        [&] {
            tables = Tables(rig);
            // Polling ends when none of the call's new crosspoints remain in any table.
            return LeftOf(made, tables);
        },
        [](const std::string& s) { return s.empty(); }, kStartBound);
    EXPECT_EQ("", left) << "the dropped call's crosspoints";
    return tables;
}

std::string RingingSoundMissing(HubsRig& rig) {
    const std::vector<std::string> tables = Tables(rig);
    const int studioHubs = rig.Count() - 1;
    std::string missing;
    int receivers = 0;
    for (int device = 0; device < studioHubs; ++device) {
        for (const auto& [receiver, span] : Crosspoints(tables[static_cast<size_t>(device)])) {
            // Only hub 1's ring receivers are of interest; the second column is the span they
            // hear.
            if (receiver != "0fd" && receiver != "0fe")
                continue;
            ++receivers;
            // The studio hub behind that device must join the same span; its table sits studioHubs
            // places further on.
            if (!Joins(tables[static_cast<size_t>(studioHubs + device)], span))
                missing += "hub " + std::to_string(device + 2) + " does not join span " + span + "; ";
        }
    }
    // Across all of hub 1's devices, the two receivers must be joined exactly twice; zero, one or
    // three is reported with its count.
    if (receivers != 2)
        missing += "hub 1's ring receivers joined to " + std::to_string(receivers) + " spans; ";
    return missing;
}

}  // namespace corvane_test
