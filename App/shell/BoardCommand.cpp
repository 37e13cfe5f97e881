// The console's "board" command: the NetAccess boards and their ports, the
// Varix devices' link activations, the ringing sound's source and the line
// manager's temporary-busy counters.
#include <string>

#include "HubAudio/MvipMgr.h"
#include "HubAudio/VarixMan.h"
#include "NetAccess/NetCardMgr.h"
#include "NetAccess/NetIsdnCard.h"
#include "platform/Socket.h"
#include "shell/CommandList.h"
#include "shell/TempBusyText.h"

namespace {

// Prints a header with the board's index, type name and revision, then one row for each port slot
// that holds a card.
void PrintBoard(CCommandOutput& output, uint32_t index, const CNetBoards& board) {
    (void)output.Puts((std::string(58, '=') + "\n").c_str());
    (void)output.Printf("%d\t%s\t%s\n", static_cast<int>(index), BoardTypeName(board.GetBoardType()),
                        board.GetRevision());
    (void)output.Puts("Port#\tLink\tMax Channels\n");
    (void)output.Puts((std::string(34, '-') + "\n").c_str());
    for (int32_t slot = 0; slot < CNetBoards::kPortSlots; ++slot) {
        const CNetIsdnCard* port = board.GetPort(slot);
        // Empty slots are skipped, so the port numbers printed can have gaps.
        if (port != nullptr)
            (void)output.Printf("%1d\t%s\t%d\n", static_cast<int>(slot), port->IsLinkUp() ? "UP" : "DOWN",
                                static_cast<int>(port->GetLineCount()));
    }
}

bool BoardCommand(ICommandContext&, CCommandOutput& output, const CCommandArg*, uint32_t) {
    const CNetCardMgr& manager = CNetCardMgr::Instance();
    (void)output.Printf("The Device Path is %s\n", CNetCardMgr::kImageDirectory);
    (void)output.Printf("Total NetWork Boards = %d\n", static_cast<int>(manager.GetBoardCount()));
    (void)output.Puts("Board#\tType\tRev\n");
    for (uint32_t i = 0; i < manager.GetBoardCount(); ++i) {
        // A null board is skipped, but its index still counts, so board numbers stay the manager's
        // indexes.
        if (const CNetBoards* board = manager.GetBoard(i))
            PrintBoard(output, i, *board);
    }
    (void)output.Puts("\n");
    (void)output.Puts("Varix Activation statistics:\n");
    (void)output.Puts("Varix #\t\tActivations\n");
    (void)output.Puts("-------\t\t------------\n");
    // One row per Varix device, with its link-up count printed as a long.
    for (int32_t slot = 0; slot < GetVarixCount(); ++slot)
        (void)output.Printf("%2d\t\t%ld\n", static_cast<int>(slot), static_cast<long>(GetVarixLinkUps(slot)));
    (void)output.Puts("\n");
    // With no MvipMgr instance, host 0 is passed to DottedAddress instead.
    const MvipMgr* mvip = MvipMgr::Instance();
    (void)output.Printf("\nRinging sound source from Studio IP %s\n",
                        platform::DottedAddress(mvip != nullptr ? mvip->GetRingSourceHost() : 0).c_str());
    (void)output.Puts("\n");
    // The line manager's temporary-busy counters close the report.
    PrintTempBusyCounters(output);
    // The command always succeeds, so later commands on the line still run.
    return true;
}

// Takes no arguments; any that are given are ignored.
CConsoleCommand g_board(HubCommandList(), BoardCommand, "board", "board", "Display board status");

}  // namespace
