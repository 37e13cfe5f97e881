// How objhub waits: for a command line on its standard input, or for SIGTERM or SIGINT, which
// ask it to stop.
//
// Threading: install once on the main thread before any other thread starts; the other threads
// inherit the blocked signals, so only the main thread takes them, in WaitForCommand.
#pragma once

#include <string>

class CStopSignals {
public:
    // Blocks SIGTERM and SIGINT for this thread and those it starts.
    CStopSignals();
    ~CStopSignals();
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

    enum class Event { Command, Stop };

    // Waits until a whole line arrives on standard input (returned without its line end) or a
    // stop signal comes. Once the input has ended, only a signal ends the wait.
    Event WaitForCommand(std::string& command);

private:
    // Takes the next whole line from what has been read; false when there is none yet.
    bool TakeLine(std::string& command);

    int m_nSignalFd = -1;
    bool m_bInputOpen = true;
    std::string m_pending;
};
