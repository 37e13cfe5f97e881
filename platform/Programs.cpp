// Starting and waiting for programs with posix_spawnp and waitpid, and reading what a program
// writes through pipes.
#include "platform/Programs.h"

#include <array>
#include <cerrno>
#include <csignal>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Starts the program with the file actions (null for none); kNoProcess when it cannot start.
ProcessId Spawn(const std::vector<std::string>& arguments, const posix_spawn_file_actions_t* actions) {
    if (arguments.empty())
        return kNoProcess;
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = kNoProcess;
    if (posix_spawnp(&child, argv[0], actions, nullptr, argv.data(), environ) != 0)
        return kNoProcess;
    return child;
}

// Waits for the child's end; false when the wait fails. `status` is waitpid's.
bool Reap(ProcessId child, int& status) {
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

// The two pipes of a child's standard output and standard error: the parent's read ends and the
// child's write ends, closed by the destructor where still open.
class OutputPipes {
public:
    OutputPipes() { m_bOpen = ::pipe(m_output.data()) == 0 && ::pipe(m_errors.data()) == 0; }
    ~OutputPipes() {
        for (int* end : {&m_output[0], &m_output[1], &m_errors[0], &m_errors[1]})
            Close(*end);
    }
    OutputPipes(const OutputPipes&) = delete;
    OutputPipes& operator=(const OutputPipes&) = delete;

    bool IsOpen() const { return m_bOpen; }
    // Starts the program with its standard output and error on the write ends, and closes those
    // here so that the reads see the end once the child has gone.
    ProcessId Start(const std::vector<std::string>& arguments) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, m_output[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, m_errors[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, m_output[0]);
        posix_spawn_file_actions_addclose(&actions, m_errors[0]);
        const ProcessId child = Spawn(arguments, &actions);
        posix_spawn_file_actions_destroy(&actions);
        Close(m_output[1]);
        Close(m_errors[1]);
        return child;
    }
    // Reads both pipes until each has ended; false when the deadline came first.
    bool ReadToEnd(Clock::time_point deadline, std::string& output, std::string& errors) {
        pollfd streams[2] = {{m_output[0], POLLIN, 0}, {m_errors[0], POLLIN, 0}};
        std::string* texts[2] = {&output, &errors};
        for (int open = 2; open > 0;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            if (::poll(streams, 2, static_cast<int>(left.count())) < 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (streams[i].fd >= 0 && streams[i].revents != 0 && !ReadSome(streams[i].fd, *texts[i])) {
                    streams[i].fd = -1;
                    --open;
                }
            }
        }
        return true;
    }

private:
    static void Close(int& end) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
    // Appends what one read gives; false at the end of the stream or on an error.
    static bool ReadSome(int end, std::string& text) {
        char buffer[4096];
        const ssize_t count = ::read(end, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            return true;
        if (count <= 0)
            return false;
        text.append(buffer, static_cast<size_t>(count));
        return true;
    }

    std::array<int, 2> m_output{-1, -1};
    std::array<int, 2> m_errors{-1, -1};
    bool m_bOpen = false;
};

}  // namespace

ProcessId StartProgram(const std::vector<std::string>& arguments) { return Spawn(arguments, nullptr); }

bool WaitForProgram(ProcessId child) {
    int status = 0;
    return Reap(child, status);
}

ProgramOutput RunProgramForOutput(const std::vector<std::string>& arguments, std::chrono::milliseconds limit) {
    ProgramOutput result;
    OutputPipes pipes;
    if (!pipes.IsOpen())
        return result;
    const ProcessId child = pipes.Start(arguments);
    if (child == kNoProcess)
        return result;
    const bool ended = pipes.ReadToEnd(Clock::now() + limit, result.output, result.errors);
    if (!ended)
        ::kill(child, SIGKILL);
    int status = 0;
    if (Reap(child, status) && ended && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

bool IsRunnableFile(const std::string& nativePath) { return ::access(nativePath.c_str(), X_OK) == 0; }

}  // namespace platform
