// The maintenance console's commands over the network lines and the boards.
#include <cstring>
#include <string>

#include "NetAccess/NetCardMgr.h"
#include "NetAccess/NetIsdnCard.h"
#include "NetAccess/NetLine.h"
#include "TelnetServer/maintenance/BoardDumpStream.h"
#include "TelnetServer/maintenance/TTNetCmds.h"

namespace {

// The number of line entries that AllStat puts on one output row.
constexpr std::size_t kLinesPerRow = 3;

// The first of the hub's lines in list order that is in one of the states.
CNetLine* FirstLineIn(std::int32_t state, std::int32_t otherState) {
    // Lines are walked from GetFirstLine along GetNextLine, so "first" means list order.
    // FindRinging and Accept pass the same state twice to look for one state.
    for (CNetLine* line = CNetLine::GetFirstLine(); line != nullptr; line = line->GetNextLine()) {
        const std::int32_t current = line->GetLineState();
        if (current == state || current == otherState)
            return line;
    }
    return nullptr;
}

// Only addresses are compared and the line is never dereferenced, so a pointer whose line has left
// the list is simply not found.
bool IsListed(const CNetLine* wanted) {
    for (const CNetLine* line = CNetLine::GetFirstLine(); line != nullptr; line = line->GetNextLine()) {
        if (line == wanted)
            return true;
    }
    return false;
}

// The called number of "c": the text after the 'c', without blanks, up to
// the first comma.
std::string CalledNumber(const char* line) {
    // Parsing starts after the leading 'c'. For example, "c 555 1234, x" gives "5551234", and "c"
    // alone gives an empty number, for which Call uses kDefaultCalledNumber.
    std::string number;
    for (const char* p = line + 1; *p != '\0' && *p != ','; ++p) {
        if (*p != ' ')
            number += *p;
    }
    return number;
}

}  // namespace

// m_current is set only by "l" and "stat". It is handed out only while the line is still in the
// hub's list, and null otherwise.
CNetLine* CTTNetCmds::CurrentLine() const { return m_current != nullptr && IsListed(m_current) ? m_current : nullptr; }

void CTTNetCmds::PrintLineStatus(const char* format, const CNetLine& line) {
    // format must hold exactly one %s, which receives the line state's name.
    Printf(format, CNetLine::StateName(line.GetLineState()));
}

CTTNetCmds::Next CTTNetCmds::AllStat(const char*) {
    // A row is flushed before the entry whose position is a multiple of three. The first Say
    // therefore prints an empty line. With 7 lines the output is an empty line, rows 0-2 and 3-5,
    // then row 6 from the final Say.
    std::string row;
    std::size_t position = 0;
    for (const CNetLine* line = CNetLine::GetFirstLine(); line != nullptr; line = line->GetNextLine(), ++position) {
        if (position % kLinesPerRow == 0) {
            Say(row.c_str());
            row = " =|=";
        }
        char entry[64];
        // Positions are 0-based list indices. The state name is right-aligned to 10 characters,
        // and an entry longer than 63 characters is cut by snprintf.
        std::snprintf(entry, sizeof entry, "line %2zu : %10s =|= ", position,
                      CNetLine::StateName(line->GetLineState()));
        row += entry;
    }
    Say(row.c_str());
    SendText("\n\r");
    return Next::Read;
}

CTTNetCmds::Next CTTNetCmds::Board(const char*) {
    // Without a manager the board count is 0, so only the headers are printed. manager is
    // dereferenced in the loop only when boards is above 0.
    const CNetCardMgr* manager = CNetCardMgr::GetInstance();
    const std::uint32_t boards = manager != nullptr ? manager->GetBoardCount() : 0;
    Printf("The Device Path is %s \n\r", CNetCardMgr::kImageDirectory);
    Printf("Total NetWork Boards = %u \n\r", boards);
    SendText("Board#  Type  Max  Rev                  clock \n\r");
    for (std::uint32_t i = 0; i < boards; ++i) {
        const CNetBoards* board = manager->GetBoard(i);
        if (board == nullptr)
            continue;
        SendText(kRule);
        // For each board, only slots holding a port are listed, with the link shown as 1 or 0 and
        // the number of lines on that port.
        Printf("  %u     %s    %d    %s\n\r", i, BoardTypeName(board->GetBoardType()), board->GetPortLayout(),
               board->GetRevision());
        SendText(" #  Link  Chan\n\r");
        SendText("   ====  ====\n\r");
        for (std::int32_t slot = 0; slot < CNetBoards::kPortSlots; ++slot) {
            if (const CNetIsdnCard* port = board->GetPort(slot))
                Printf(" %1d  %d     %d \n\r", slot, port->IsLinkUp() ? 1 : 0, port->GetLineCount());
        }
    }
    return Next::Read;
}

CTTNetCmds::Next CTTNetCmds::LineState(const char*) {
    // This reports the current line chosen by "l" or "stat"; it does not search the list.
    const CNetLine* line = CurrentLine();
    if (line == nullptr)
        Say("status: Could Not find a free Line.");
    else
        PrintLineStatus(" Status = %s\n\r", *line);
    return Next::Read;
}

CTTNetCmds::Next CTTNetCmds::Cause(const char*) {
    if (CurrentLine() == nullptr)
        Say("cause: Could Not find a free Line.");
    return Next::Read;
}

CTTNetCmds::Next CTTNetCmds::FindFreeLine(const char*) {
    Say(":Find a Free Line.");
    // A null result replaces the current line too. After a failed "l", every command that uses
    // CurrentLine reports that no line was found.
    m_current = CNetLine::AllocFreeLine();
    if (m_current == nullptr) {
        Say("Could Not find a free Line.");
        return Next::Read;
    }
    Say(" Found a Free Line.");
    PrintLineStatus("Status = %s\n\r", *m_current);
    Printf("IsBound = %d\n\r", m_current->IsBound() ? 1 : 0);
    return Next::Read;
}

CTTNetCmds::Next CTTNetCmds::Info(const char*) {
    SendText("Get Information\n\r");
    const CNetLine* line = CurrentLine();
    if (line == nullptr) {
        Say("Could Not find a free Line.");
        return Next::Read;
    }
    // A null number is printed as an empty string, because passing null to %s is undefined.
    auto text = [](const char* value) { return value != nullptr ? value : ""; };
    Say("\n pClientApp->TTNetPrint Line Information.");
    Printf(" callednum     = %s \n\r", text(line->GetCalledNumber()));
    Printf(" callingnum    = %s \n\r", text(line->GetCallingNumber()));
    // Lines carry no calling name; the field stays empty.
    Printf(" callingname() = %s \n\r", "");
    Printf(" shared        = %d \n\r", line->IsShared() ? 1 : 0);
    Printf(" isbound       = %d \n\r", line->IsBound() ? 1 : 0);
    Printf(" incoming      = %d \n\r", line->IsIncoming() ? 1 : 0);
    PrintLineStatus(" Status        = %s \n\r", *line);
    return Next::Read;
}

CTTNetCmds::Next CTTNetCmds::Seize(const char*) {
    CNetLine* line = CurrentLine();
    if (line == nullptr) {
        Say("Could Not find a free Line.");
        return Next::Read;
    }
    Say("Seize the line for an overlap call.");
    // The line is seized with the fixed kCallingNumber, and the status code is printed as it is
    // returned.
    const std::int32_t status = line->seize(kCallingNumber);
    Printf("Seize returned = %d \n", status);
    PrintLineStatus(" Status = %s \n\r", *line);
    return Next::Read;
}

CTTNetCmds::Next CTTNetCmds::Call(const char* line) {
    // The number is printed before the current line is checked. With no current line, the caller
    // sees the number and then "invalid line".
    std::string number = CalledNumber(line);
    if (number.empty()) {
        number = kDefaultCalledNumber;
        Printf("Calling the Default number = %s \n\r", number.c_str());
    } else {
        Printf("Calling the Number = %s\n\r ", number.c_str());
    }
    CNetLine* current = CurrentLine();
    if (current == nullptr) {
        Say("invalid line");
        return Next::Read;
    }
    Printf("\n Make an eb-block call  = %s\n\r", number.c_str());
    (void)current->call(number.c_str(), kCallingNumber);
    PrintLineStatus(" Status = %s\n\r ", *current);
    return Next::Read;
}

CTTNetCmds::Next CTTNetCmds::Disconnect(const char*) {
    SendText("Disconnect Line\n\r");
    // Unlike the other line commands, this acts on the first line in list order that is connected
    // or ringing in, not on the current line.
    CNetLine* line = FirstLineIn(net_line_state::kConnected, net_line_state::kInRinging);
    if (line == nullptr) {
        Say("Could Not find a Connected Line.");
        return Next::Read;
    }
    Printf(" %s\n\r", "Make the line Disconnect");
    (void)line->disconnect();
    PrintLineStatus(" Status = %s\n\r", *line);
    return Next::Read;
}

CTTNetCmds::Next CTTNetCmds::Dial(const char*) {
    Say("Dial a number");
    CNetLine* line = CurrentLine();
    if (line == nullptr) {
        Say("Could Not find a free Line.\n");
        return Next::Read;
    }
    Printf("Dial a Seized Number  %c", kDialDigit);
    // Exactly one digit, kDialDigit, is sent. Success is a result equal to kLineDone.
    Say(line->dial(kDialDigit) == kLineDone ? "Dialed ok " : "Dialed returned bad state");
    return Next::Read;
}

CTTNetCmds::Next CTTNetCmds::FindRinging(const char*) {
    Say(":Find a Ringing Line");
    const CNetLine* line = FirstLineIn(net_line_state::kInRinging, net_line_state::kInRinging);
    if (line == nullptr) {
        Printf("%s\n", "could Not find a ringing line");
        return Next::Read;
    }
    Printf("%s\n", "Found a Ringing Line \n");
    PrintLineStatus(" Status = %s\n", *line);
    return Next::Read;
}

// Every present port has its dumps routed to this session's queue, keyed by the flat index board *
// kPortSlots + slot; for example, board 2 slot 1 gets 2 * kPortSlots + 1. Ports that do not
// receive the request are routed as well.
void CTTNetCmds::RequestFromBoards(IsdnCommand request, bool everyPort) {
    const CNetCardMgr* manager = CNetCardMgr::GetInstance();
    const std::uint32_t boards = manager != nullptr ? manager->GetBoardCount() : 0;
    for (std::uint32_t i = 0; i < boards; ++i) {
        const CNetBoards* board = manager->GetBoard(i);
        if (board == nullptr)
            continue;
        bool sent = false;
        for (std::int32_t slot = 0; slot < CNetBoards::kPortSlots; ++slot) {
            CNetIsdnCard* port = board->GetPort(slot);
            if (port == nullptr)
                continue;
            port->SetDumpStream(CBoardDumpStream::Instance().Route(
                &m_session.DumpQueue(), i * CNetBoards::kPortSlots + static_cast<std::uint32_t>(slot)));
            // sent stays false while ports lack an API. Unless everyPort is set, the request
            // therefore goes to the first port of the board that has one.
            if ((everyPort || !sent) && port->GetApi() != nullptr) {
                (void)port->GetApi()->SendRequest(request);
                sent = true;
            }
        }
    }
}

CTTNetCmds::Next CTTNetCmds::Hardware(const char*) {
    Say(":Request Hardware Status");
    RequestFromBoards(IsdnCommand::kRequestLineConfig, false);
    return Next::Read;
}

CTTNetCmds::Next CTTNetCmds::AbcdData(const char*) {
    Say(":Request Abcd Signaling bits");
    RequestFromBoards(IsdnCommand::kRequestAbcdData, false);
    return Next::Read;
}

CTTNetCmds::Next CTTNetCmds::DChannelStatus(const char*) {
    Say(":Restarting the D-channel");
    RequestFromBoards(IsdnCommand::kRequestDChannelStatus, true);
    return Next::Read;
}

CTTNetCmds::Next CTTNetCmds::Accept(const char*) {
    SendText("Accept a Ringinig Line\n\r");
    CNetLine* line = FirstLineIn(net_line_state::kInRinging, net_line_state::kInRinging);
    if (line == nullptr) {
        SendText("Could Not find a Ringing Line....\n\r");
        return Next::Read;
    }
    Printf("%s\n", "Ringing Line is Found \n");
    // The line must be both incoming and still ringing before accept(1) is called. Otherwise only
    // its status is printed.
    if (line->IsIncoming() && line->GetLineState() == net_line_state::kInRinging) {
        const std::int32_t status = line->accept(1);
        if (status == kLineDone)
            Say("\n Accept Ringinhg Line\n");
        else
            Printf("Ringinhg Line Not found = %d\n\r", status);
    }
    PrintLineStatus(" Status = %s\n\r", *line);
    return Next::Read;
}

CTTNetCmds::Next CTTNetCmds::Reject(const char*) {
    SendText("Reject a Ringinig Line\n\r");
    CNetLine* line = CurrentLine();
    if (line == nullptr) {
        Say("Could Not find a free Line.\n");
        return Next::Read;
    }
    // Reject works on the current line from "l" or "stat", not on a ringing line it searches for,
    // and calls accept with 0.
    const std::int32_t status = line->accept(0);
    if (status == kLineDone)
        Say("Reject Ringinhg Line\n");
    else
        Printf("Reject Line Not found = %d\n", status);
    return Next::Read;
}

CTTNetCmds::Next CTTNetCmds::Total(const char*) {
    SendText("=== Registered Lines =================================\n\r");
    // The total comes from GetLineCount and the free count from CountFreeLines, both read at the
    // time of the command.
    Printf("== Total Lines Registered = %d\n\r", CNetLine::GetLineCount());
    Printf("== Total Lines sharedavail = %d\n\r", CNetLine::CountFreeLines());
    SendText(kRule);
    return Next::Read;
}

CTTNetCmds::Next CTTNetCmds::Stat(const char*) {
    SendText("Get the Status of a Line\n\r");
    // Like "l", this replaces the current line with CNetLine::AllocFreeLine's result, null
    // included. It prints the state as a number rather than a name, and prints nothing when no
    // line is returned.
    m_current = CNetLine::AllocFreeLine();
    if (m_current != nullptr)
        Printf(" stat = %d \n\r", m_current->GetLineState());
    return Next::Read;
}
