// HubProcess: one objhub process in a network namespace, its standard input and output joined to
// the test. Every wait is bounded.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace objhub_test {

class HubProcess {
public:
    // Starts the program in the namespace with the arguments.
    HubProcess(const std::string& space, const std::vector<std::string>& arguments);
    // Kills the process if it still runs.
    ~HubProcess();
    HubProcess(const HubProcess&) = delete;
    HubProcess& operator=(const HubProcess&) = delete;

    bool IsStarted() const { return m_pid > 0; }

    // Waits until a line for which `wanted` answers true arrives and returns it; empty when the
    // time runs out or the output ends. Every line read is kept (Lines).
    std::string WaitForLine(const std::function<bool(const std::string&)>& wanted, std::chrono::milliseconds bound);
    // Waits until every expected line has been read, in any order, counting the lines read since
    // line number `since` (see Lines); the lines still missing when the time runs out.
    std::vector<std::string> WaitForAll(std::vector<std::string> expected, size_t since,
                                        std::chrono::milliseconds bound);
    // The same for a line that begins with `prefix`.
    std::string WaitForLineStartingWith(const std::string& prefix, std::chrono::milliseconds bound);
    bool Send(const std::string& line);
    // Sends "list" and returns the lines of the answer before "end".
    std::vector<std::string> List(std::chrono::milliseconds bound);

    void Signal(int signal);
    // Sends SIGTERM and waits for the exit; the exit status, or -1 when it did not end in time.
    int Terminate(std::chrono::milliseconds bound);

    // Every line read so far.
    const std::vector<std::string>& Lines() const { return m_lines; }
    // All of them as one text, for failure messages.
    std::string Transcript() const;

private:
    bool ReadMore(std::chrono::steady_clock::time_point deadline);

    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    bool m_bReaped = false;
    std::string m_buffer;
    std::vector<std::string> m_lines;
};

// The objhub program of this build.
std::string ObjhubProgram();

}  // namespace objhub_test
