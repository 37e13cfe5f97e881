// The console's R/UDP statistics commands, which also show and clear the
// line manager's temporary-busy counters.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "objects/rudp/RudpPortStats.h"
#include "shell/CommandList.h"
#include "shell/TempBusyText.h"

namespace {

// The format attribute lets the compiler check each Append's format string against its arguments.
void Append(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Each piece is formatted into 128 bytes and then appended. vsnprintf cuts a longer piece instead
// of overrunning the buffer.
void Append(std::string& text, const char* format, ...) {
    char fragment[128];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(fragment, sizeof fragment, format, arguments);
    va_end(arguments);
    text += fragment;
}

// Reads one named counter from the snapshot and converts it to int for the %d formats.
int Value(const RudpPortCounters& counters, RudpCounter counter) { return static_cast<int>(counters[counter]); }

// The statistics block of one port. It is built under the port-list lock
// and written afterwards, so a slow console never holds the transport.
void AppendPortBlock(const CRudpPortStats& stats, int position, int count, void* context) {
    std::string& text = *static_cast<std::string*>(context);
    // Every number in the block comes from this one copy, not from the live counters.
    const RudpPortCounters values = stats.Snapshot();
    // The table is declared with kRudpErrorCounterCount slots, one format per error counter in
    // counter order. The loop below indexes it with the same bound.
    static const char* const kErrorFormats[kRudpErrorCounterCount] = {
        " MsgExch=%10d", " GetTID =%10d", " L2Send =%10d", " L2SdRes=%10d", " L2WtRes=%10d",
        " ACKErr =%10d", " ACKSize=%10d", " BadAddr=%10d", " BadTID =%10d", " BadVer =%10d",
        " NotACK =%10d", " 2Small =%10d", " SendACK=%10d", " SendErr=%10d", " ReadErr=%10d",
        " WrErr  =%10d", " Wt4ACK =%10d", " WtMsgTm=%10d", " Wt4Read=%10d", " WtRdTm =%10d",
    };
    Append(text, "----- R/UDP Port: '%s' (%d of %d) -----\n", stats.GetName(), position, count);
    text += "Error Counters:\n";
    for (size_t i = 0; i < kRudpErrorCounterCount; ++i) {
        Append(text, kErrorFormats[i], static_cast<int>(values.m_counters[i]));
        // Breaks the line after every fourth counter, at i = 3, 7, 11, 15 and 19, so the twenty
        // formats make five lines.
        if (i % 4 == 3)
            text += "\n";
    }
    Append(text, "Error Host: To=0x%X:%d,", values.m_to.m_nAddress, values.m_to.m_nPort);
    Append(text, " From=0x%X:%d", values.m_from.m_nAddress, values.m_from.m_nPort);
    text += "\n";
    text += "Receive Counters:\n";
    Append(text, " L2Res  =%10d", Value(values, RudpCounter::ResultReceived));
    Append(text, " ACK    =%10d", Value(values, RudpCounter::AckReceived));
    Append(text, " NACK   =%10d", Value(values, RudpCounter::NackReceived));
    Append(text, " RcvMsg =%10d", Value(values, RudpCounter::MessageReceived));
    text += "\n";
    Append(text, " RcvDup =%10d", Value(values, RudpCounter::DuplicateReceived));
    text += "\n";
    text += "Send Counters:\n";
    Append(text, " L2Res  =%10d", Value(values, RudpCounter::ResultSent));
    Append(text, " ACK    =%10d", Value(values, RudpCounter::AckSent));
    Append(text, " SendOK =%10d", Value(values, RudpCounter::SendOk));
    Append(text, " PktSent=%10d", Value(values, RudpCounter::PacketSent));
    text += "\n";
    text += " Send Counters by Retry=[ ";
    // Prints one count per retry slot, each followed by a space, inside the brackets.
    for (uint32_t sent : values.m_byRetry)
        Append(text, "%d ", static_cast<int>(sent));
    text += "]\n";
    text += "\n";
}

// Without arguments, every port's block is printed. Each numeric argument prints the block the
// port walk selects for that index. The temporary-busy counters come last in both cases.
bool RudpStatsCommand(ICommandContext&, CCommandOutput& output, const CCommandArg* args, uint32_t count) {
    (void)output.Puts("R/UDP Statistics\n");
    if (count == 0) {
        std::string text;
        // With no argument the selector passed is -1 rather than an index.
        RudpForEachPort(AppendPortBlock, &text, -1);
        (void)output.Puts(text.c_str());
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!args[i].isNumber) {
            (void)output.Puts("skipping non-numeric argument...\n");
            continue;
        }
        std::string text;
        // Each argument gets its own text, so one argument's blocks are printed before the next
        // port walk starts.
        RudpForEachPort(AppendPortBlock, &text, args[i].number);
        (void)output.Puts(text.c_str());
    }
    PrintTempBusyCounters(output);
    return true;
}

bool RudpStatsResetCommand(ICommandContext&, CCommandOutput& output, const CCommandArg*, uint32_t) {
    (void)output.Puts("Resetting R/UDP Statistics counters\n");
    // The port counters are cleared first and the temporary-busy counters second, as two separate
    // steps.
    RudpResetAllPortStats();
    (void)output.Puts("Resetting TempBusy Statistics counters\n");
    ResetTempBusyCounters();
    (void)output.Puts("Done!\n");
    return true;
}

CConsoleCommand g_rudpStats(HubCommandList(), RudpStatsCommand, "RUDPStats", "RUDPStats [indexA] [indexB] [...]",
                            "Show R/UDP port statistics");
CConsoleCommand g_rudpStatsReset(HubCommandList(), RudpStatsResetCommand, "RUDPStatsReset", "RUDPStatsReset",
                                 "Reset R/UDP statistics");

}  // namespace
