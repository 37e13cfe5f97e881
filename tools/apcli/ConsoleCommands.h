// CConsoleCommands: the commands of the terminal console, each one or a few requests on the
// console's connection, with what they print; and the live view of the lines.
#pragma once

#include "tools/apcli/APConsole.h"

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

// How a command (or the whole run) ended; the program's exit status.
enum class CommandResult : int {
    Done = 0,
    Refused = 1,  // the hub answered with a failure
    Usage = 2,    // the command or its arguments are wrong
    Closed = 3,   // the connection failed or closed
};

class CConsoleCommands {
public:
    // Prints to out (results and the live view) and err (failures).
    CConsoleCommands(CAPConsole& console, std::ostream& out, std::ostream& err);

    // Logs in; Done when the hub accepted the user.
    CommandResult Connect(const std::string& user, const std::string& password);
    // Runs one command line.
    CommandResult Run(const std::string& line);

    // The text that lists the commands.
    static const char* Help();

private:
    using Words = std::vector<std::string>;

    CommandResult Shows();
    CommandResult Hosts(const Words& words);
    CommandResult HostShows(const Words& words);
    // Asks with the one argument under askTag and prints "LABEL name=..." for each name under
    // nameTag in the reply.
    CommandResult ListNames(const Words& words, int32_t request, uint32_t askTag, uint32_t nameTag, const char* label,
                            const char* usage);
    CommandResult Join(const Words& words);
    CommandResult Change(const Words& words);
    CommandResult Directors();
    CommandResult Attach(const Words& words, bool talent);
    CommandResult Button(int32_t request, const Words& words, size_t numbers);
    CommandResult Dial(const Words& words);
    CommandResult Text(const Words& words, const std::string& line);
    CommandResult Watch(const Words& words);

    // Prints the command's usage on err.
    CommandResult Usage(const std::string& usage);
    // Prints "ok" with the reply, or the failure on err.
    CommandResult Finish(const SAPReply& reply);
    // The active host of the show from the show list, or empty.
    std::string FindShowHost(const std::string& show);
    void OnNotification(const CTaggedRecord& notification);
    // Keeps the change for the live view, which prints it at once while a watch runs, or first
    // thing in the next watch.
    void PrintLineState(const CTaggedRecord& notification);
    void FlushLineStates();

    CAPConsole& m_console;
    std::ostream& m_out;
    std::ostream& m_err;
    std::string m_studio;
    std::map<int32_t, std::string> m_callerIds;
    // Line-state changes not printed yet, oldest first.
    std::deque<std::string> m_pending;
    // Line-state changes still to print before a watch ends (-1: no limit), and whether one runs.
    int64_t m_nWatchLeft = 0;
    bool m_bWatching = false;
};
