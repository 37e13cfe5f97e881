// ChildProcess: a program the test starts, its standard input and output joined to the test by
// pipes, optionally inside a network namespace and with extra environment variables. Every wait
// is bounded, so a child that hangs fails the test instead of stalling it; a child still running
// when the object is destroyed is killed.
//
// Threading: built, driven and destroyed on one thread.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

namespace testing_support {

struct ChildSetup {
    // The network namespace (by its name under /var/run/netns) the child runs in; empty for
    // this process's own.
    std::string networkNamespace;
    // Variables set in the child's environment on top of this process's.
    std::map<std::string, std::string> environment;
};

class ChildProcess {
public:
    // What ReadLine answers instead of a line.
    static constexpr const char* kTimedOut = "<timeout>";
    static constexpr const char* kEnded = "<end>";
    // What Ask answers when the command cannot be written.
    static constexpr const char* kClosed = "<closed>";
    // The exit statuses of a child that could not enter its namespace or start the program.
    static constexpr int kNamespaceFailed = 126;
    static constexpr int kExecFailed = 127;

    // Starts command[0], found by path, with the rest of command as its arguments.
    explicit ChildProcess(const std::vector<std::string>& command, const ChildSetup& setup = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool IsStarted() const { return m_pid > 0; }

    // Writes one line to its input; false when it cannot.
    bool Send(const std::string& line);
    // The next line of its output, or kTimedOut / kEnded.
    std::string ReadLine(std::chrono::milliseconds bound);
    // Sends the command and returns the next line, or kClosed.
    std::string Ask(const std::string& command, std::chrono::milliseconds bound);

    // Waits until a line for which `wanted` answers true arrives and returns it; empty when the
    // time runs out or the output ends.
    std::string WaitForLine(const std::function<bool(const std::string&)>& wanted, std::chrono::milliseconds bound);
    // The same for a line that begins with `prefix`.
    std::string WaitForLineStartingWith(const std::string& prefix, std::chrono::milliseconds bound);
    // Waits until every expected line has been read, in any order, counting the lines read since
    // line number `since` (see Lines); the lines still missing when the time runs out.
    std::vector<std::string> WaitForAll(std::vector<std::string> expected, size_t since,
                                        std::chrono::milliseconds bound);

    // Ends its input.
    void CloseInput();
    void Signal(int signal);
    // Ends its input and waits for the exit: the exit status, or -1 when it did not exit in time
    // or was killed by a signal.
    int Finish(std::chrono::milliseconds bound);
    // Sends SIGTERM and waits for the exit, the same way.
    int Terminate(std::chrono::milliseconds bound);
    // Sends SIGKILL and waits until the child has ended and is reaped (everything it held, its
    // files and locks, let go); false when it did not end in time.
    bool Kill(std::chrono::milliseconds bound);

    // Every line read so far.
    const std::vector<std::string>& Lines() const { return m_lines; }
    // All of them as one text, for failure messages.
    std::string Transcript() const;
    // What it wrote that has not been read as lines yet.
    const std::string& Rest() const { return m_buffer; }

private:
    // Moves the next complete line from the buffer into `line` and Lines.
    bool TakeLine(std::string& line);
    // Reads what arrives before the deadline into the buffer; false once the time is up or the
    // output has ended.
    bool ReadMore(std::chrono::steady_clock::time_point deadline);
    // Reads, without waiting, what the pipe holds now and no more, once a wait's time is up: a
    // line the child wrote in time counts although this process, kept from running on a busy
    // machine, comes to read it late; a child that goes on writing does not hold the wait.
    void ReadWhatIsThere();
    // Reads, without waiting, what an exited child left in the pipe.
    void ReadWhatIsLeft();
    // Waits for the exit while draining its output, so it never blocks on a full pipe.
    int WaitForExit(std::chrono::milliseconds bound);

    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    bool m_bReaped = false;
    bool m_bOutputEnded = false;
    std::string m_buffer;
    std::vector<std::string> m_lines;
};

}  // namespace testing_support
