// The console's line commands: the state of every network line, and the call
// counters of their phone lines.
#include <cstdio>
#include <string>
#include <vector>

#include "NetAccess/NetLine.h"
#include "calls/NetLineLink.h"
#include "calls/PhoneLine.h"
#include "shell/CommandList.h"

namespace {

// Upper index used when "calls" gets no arguments, so every line up to that index prints.
constexpr int32_t kLastLineIndex = 999999;
// Counters at or above this print as 99999, which keeps each column five wide.
constexpr int32_t kCounterCap = 99999;
constexpr int kLinesPerRow = 3;

// The network lines in the order of the global list.
std::vector<CNetLine*> NetworkLines() {
    // The global line chain is copied into a vector so it can be counted and indexed.
    std::vector<CNetLine*> lines;
    for (CNetLine* line = CNetLine::GetFirstLine(); line != nullptr; line = line->GetNextLine())
        lines.push_back(line);
    return lines;
}

int Capped(uint32_t counter) { return counter >= kCounterCap ? kCounterCap : static_cast<int>(counter); }

bool AllStatCommand(ICommandContext&, CCommandOutput& output, const CCommandArg*, uint32_t) {
    const std::vector<CNetLine*> lines = NetworkLines();
    if (lines.empty()) {
        (void)output.Puts("No lines found!\n");
        return true;
    }
    (void)output.Puts("(Note: Line numbering order matches B channel order.)\n");
    std::string row;
    int number = static_cast<int>(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        // A new row starts every three entries; on the first entry the row is still empty, so the
        // table opens with a blank line, and the unfinished row prints after the loop; four lines
        // give a blank line, a row of three and a row of one.
        if (i % kLinesPerRow == 0) {
            (void)output.Printf("%s\n", row.c_str());
            row = " =|=";
        }
        char entry[64];
        std::snprintf(entry, sizeof entry, "line %2d : %10s =|= ", number--,
                      CNetLine::StateName(lines[i]->GetLineState()));
        row += entry;
    }
    (void)output.Printf("%s\n", row.c_str());
    return true;
}

void PrintCallCounters(CCommandOutput& output, int32_t index, CNetLine& line) {
    const HPhoneLine handle = line.GetPhoneLine();
    // A line without a phone line still prints, with zero counters, "0-0-00", "?" for the studio
    // and kNoPosition.
    CPhoneLine* phoneLine = PhoneLineOf(handle);
    const CNetLineLink* link = phoneLine != nullptr ? phoneLine->GetNetLine() : nullptr;
    const PhoneLineCounters counters = phoneLine != nullptr ? phoneLine->GetCounters() : PhoneLineCounters{};
    // The studio stays "?" unless the phone line has a valid studio.
    CRefString studio("?");
    if (phoneLine != nullptr && phoneLine->GetStudio().IsValid())
        studio = phoneLine->GetStudio().GetName();
    (void)output.Printf("%2d %d-%d-%02d %5d %5d %5d %5d %5d %7d %s %s(%d)\n", static_cast<int>(index),
                        link != nullptr ? static_cast<int>(link->GetBoard()) : 0,
                        link != nullptr ? static_cast<int>(link->GetPort()) : 0,
                        link != nullptr ? static_cast<int>(link->GetChannel()) : 0, Capped(counters.incoming),
                        Capped(counters.outgoing), Capped(counters.seizeFailed),
                        Capped(counters.seizeFailedSinceSuccess), Capped(counters.seizeFailedOnIdle),
                        phoneLine != nullptr ? static_cast<int>(phoneLine->GetSecondsOnTimer()) : 0,
                        CNetLine::StateAbbrev(line.GetLineState()), static_cast<const char*>(studio),
                        phoneLine != nullptr ? static_cast<int>(phoneLine->GetPosition()) : CPhoneLine::kNoPosition);
}

bool CallsCommand(ICommandContext&, CCommandOutput& output, const CCommandArg* args, uint32_t count) {
    const std::vector<CNetLine*> lines = NetworkLines();
    if (lines.empty()) {
        (void)output.Puts("No lines found!\n");
        return true;
    }
    int32_t first = 0;
    int32_t last = kLastLineIndex;
    if (count == 1) {
        first = last = args[0].number;
        (void)output.Printf("Call Counters: Line %d\n", static_cast<int>(first));
    } else if (count == 2) {
        first = args[0].number;
        last = args[1].number < first ? first : args[1].number;
        (void)output.Printf("Call Counters: Lines %d - %d\n", static_cast<int>(first), static_cast<int>(last));
    } else {
        (void)output.Puts("Call Counters: All lines\n");
    }
    (void)output.Puts("SFAIL=Seize failed\n LAST=Seize failed since last OK seize\n IDLE=Seize failed on idle\n");
    (void)output.Puts("LN B-P-CH    IN   OUT SFAIL  LAST  IDLE Tmr (s) Stat Studio\n");
    (void)output.Puts("-- ------ ----- ----- ----- ----- ----- ------- ---- ---------\n");
    for (size_t i = 0; i < lines.size(); ++i) {
        // Indexes count from 0 in list order; lines outside first..last are skipped, and a range
        // past the end prints fewer rows.
        const auto index = static_cast<int32_t>(i);
        if (index >= first && index <= last)
            PrintCallCounters(output, index, *lines[i]);
    }
    return true;
}

bool CallsResetCommand(ICommandContext&, CCommandOutput& output, const CCommandArg*, uint32_t) {
    const std::vector<CNetLine*> lines = NetworkLines();
    if (lines.empty()) {
        (void)output.Puts("No lines found!\n");
        return true;
    }
    (void)output.Puts("Call counters reset for all lines\n");
    for (CNetLine* line : lines) {
        const HPhoneLine handle = line->GetPhoneLine();
        // Lines without a phone line are left alone; for the others the counters clear and the
        // timer restarts, so the Tmr column counts from this reset.
        if (CPhoneLine* phoneLine = PhoneLineOf(handle)) {
            phoneLine->ResetCounters();
            phoneLine->RestartTimer();
        }
    }
    return true;
}

CConsoleCommand g_allStat(HubCommandList(), AllStatCommand, "allstat", "allstat", "Display line status");
CConsoleCommand g_calls(HubCommandList(), CallsCommand, "calls", "calls [first [last]]", "Display call counters");
CConsoleCommand g_callsReset(HubCommandList(), CallsResetCommand, "callsreset", "callsreset", "Clear call counters");

}  // namespace
