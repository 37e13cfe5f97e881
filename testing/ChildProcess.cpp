// ChildProcess: starting the program, the pipes to it and the bounded waits.
#include "testing/ChildProcess.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

namespace {

// The largest amount one read takes from the child's output.
constexpr size_t kReadChunk = 512;
// How long each step of the exit wait lasts, reading output or sleeping.
constexpr std::chrono::milliseconds kExitPoll{20};

// What the child needs, made before the fork: between fork and exec a child of a process with
// other threads may call nothing that allocates (another thread may have held the allocator's
// lock when the process forked, and the child would wait for it for ever).
struct ChildStart {
    ChildStart(const std::vector<std::string>& command, const ChildSetup& setup) {
        if (!setup.networkNamespace.empty())
            namespacePath = "/var/run/netns/" + setup.networkNamespace;
        // Inherited variables that setup also names are skipped, so an override replaces the
        // inherited value instead of adding a second copy. For example, PATH in setup drops the
        // inherited PATH.
        for (char** variable = environ; *variable != nullptr; ++variable) {
            const std::string_view text(*variable);
            const std::string name(text.substr(0, text.find('=')));
            if (setup.environment.count(name) == 0)
                environment.emplace_back(text);
        }
        for (const auto& [name, value] : setup.environment)
            environment.push_back(name + "=" + value);
        for (const std::string& argument : command)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        // The pointers are taken only after the environment vector is complete, because growing it
        // could move the strings they point into.
        for (std::string& variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
    }

    std::string namespacePath;
    std::vector<std::string> environment;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

// Runs in the forked child: never returns.
[[noreturn]] void BecomeProgram(const ChildStart& start, int input, int output) {
    if (!start.namespacePath.empty()) {
        // O_CLOEXEC keeps this handle from reaching the program.
        const int handle = open(start.namespacePath.c_str(), O_RDONLY | O_CLOEXEC);
        if (handle < 0 || setns(handle, CLONE_NEWNET) != 0)
            _exit(ChildProcess::kNamespaceFailed);
    }
    // The pipe ends were opened with O_CLOEXEC and close at exec. The dup2 copies on descriptors 0
    // and 1 do not carry that flag, so the program keeps them.
    dup2(input, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    execvpe(start.argv[0], start.argv.data(), start.envp.data());
    // Reached only when execvpe fails. _exit skips the exit handlers and stream flushing copied
    // from the test process.
    _exit(ChildProcess::kExecFailed);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& command, const ChildSetup& setup) {
    // An empty command leaves m_pid at -1, so IsStarted answers false.
    if (command.empty())
        return;
    int input[2];
    int output[2];
    // The child reads input[0] and writes output[1]. The test writes input[1] and reads output[0].
    if (pipe2(input, O_CLOEXEC) != 0)
        return;
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        return;
    }
    const ChildStart start(command, setup);
    m_pid = fork();
    if (m_pid == 0)
        BecomeProgram(start, input[0], output[1]);
    // The test closes the child's pipe ends, so reads see end of output once the child exits, and
    // the child sees end of input after CloseInput.
    close(input[0]);
    close(output[1]);
    m_input = input[1];
    m_output = output[0];
}

ChildProcess::~ChildProcess() {
    CloseInput();
    if (m_output >= 0)
        close(m_output);
    // Kills and reaps a child still running, so none outlives the test or stays unreaped.
    if (m_pid > 0 && !m_bReaped) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

bool ChildProcess::Send(const std::string& line) {
    const std::string text = line + "\n";
    // One write call; a partial write counts as failure.
    return m_input >= 0 && write(m_input, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::string ChildProcess::ReadLine(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        std::string line;
        if (TakeLine(line))
            return line;
        if (!ReadMore(deadline))
            break;
    }
    ReadWhatIsThere();
    std::string line;
    if (TakeLine(line))
        return line;
    // kEnded only when the output has ended; otherwise the time ran out.
    return m_bOutputEnded ? kEnded : kTimedOut;
}

std::string ChildProcess::Ask(const std::string& command, std::chrono::milliseconds bound) {
    return Send(command) ? ReadLine(bound) : kClosed;
}

std::string ChildProcess::WaitForLine(const std::function<bool(const std::string&)>& wanted,
                                      std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // Lines that `wanted` rejects are still consumed and kept in Lines. After the last read, the
    // loop checks the buffer once more, then returns empty.
    for (bool more = true;;) {
        for (std::string line; TakeLine(line);) {
            if (wanted(line))
                return line;
        }
        if (!more)
            return {};
        more = ReadMore(deadline);
        if (!more)
            ReadWhatIsThere();
    }
}

std::string ChildProcess::WaitForLineStartingWith(const std::string& prefix, std::chrono::milliseconds bound) {
    return WaitForLine([&](const std::string& line) { return line.rfind(prefix, 0) == 0; }, bound);
}

std::vector<std::string> ChildProcess::WaitForAll(std::vector<std::string> expected, size_t since,
                                                  std::chrono::milliseconds bound) {
    // Each line strikes out at most one matching entry, so duplicates need as many lines. For
    // example, expected {"a","a"} with lines "a","b" leaves {"a"}. Returning true once the list is
    // empty ends WaitForLine.
    const auto strike = [&expected](const std::string& line) {
        const auto found = std::find(expected.begin(), expected.end(), line);
        if (found != expected.end())
            expected.erase(found);
        return expected.empty();
    };
    // Lines already read from `since` on count first; a `since` past the end counts none.
    for (size_t i = since; i < m_lines.size() && !expected.empty(); ++i)
        strike(m_lines[i]);
    if (!expected.empty())
        WaitForLine(strike, bound);
    return expected;
}

void ChildProcess::CloseInput() {
    if (m_input >= 0)
        close(m_input);
    // Set to -1 so a second call does not close a descriptor number that has since been reused.
    m_input = -1;
}

void ChildProcess::Signal(int signal) {
    if (m_pid > 0 && !m_bReaped)
        kill(m_pid, signal);
}

int ChildProcess::Finish(std::chrono::milliseconds bound) {
    CloseInput();
    return WaitForExit(bound);
}

int ChildProcess::Terminate(std::chrono::milliseconds bound) {
    Signal(SIGTERM);
    return WaitForExit(bound);
}

bool ChildProcess::Kill(std::chrono::milliseconds bound) {
    Signal(SIGKILL);
    // Only m_bReaped tells whether the child ended in time.
    static_cast<void>(WaitForExit(bound));
    return m_bReaped;
}

std::string ChildProcess::Transcript() const {
    std::string text;
    for (const std::string& line : m_lines)
        text += line + "\n";
    return text;
}

bool ChildProcess::TakeLine(std::string& line) {
    const size_t end = m_buffer.find('\n');
    // A final piece without a newline stays in the buffer (Rest).
    if (end == std::string::npos)
        return false;
    line = m_buffer.substr(0, end);
    m_buffer.erase(0, end + 1);
    m_lines.push_back(line);
    return true;
}

bool ChildProcess::ReadMore(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                            std::chrono::steady_clock::now());
    // The duration_cast truncates, so less than 1 ms left counts as no time.
    if (left.count() <= 0 || m_output < 0 || m_bOutputEnded)
        return false;
    pollfd ready{m_output, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0)
        return true;
    char chunk[kReadChunk];
    const ssize_t count = read(m_output, chunk, sizeof chunk);
    // A read of 0 (the child closed its output) or an error marks the output ended.
    if (count <= 0) {
        m_bOutputEnded = true;
        return false;
    }
    m_buffer.append(chunk, static_cast<size_t>(count));
    return true;
}

int ChildProcess::WaitForExit(std::chrono::milliseconds bound) {
    // Returns -1 when never started or already reaped, so a second Finish gives -1.
    if (m_pid <= 0 || m_bReaped)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_bReaped = true;
            ReadWhatIsLeft();
            // A child ended by a signal gives -1.
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (!ReadMore(std::min(deadline, std::chrono::steady_clock::now() + kExitPoll)))
            std::this_thread::sleep_for(kExitPoll);
    }
    return -1;
}

void ChildProcess::ReadWhatIsThere() {
    int waiting = 0;
    // FIONREAD gives the bytes waiting now, and exactly that many are read in one call.
    if (m_output < 0 || m_bOutputEnded || ioctl(m_output, FIONREAD, &waiting) != 0 || waiting <= 0)
        return;
    std::string chunk(static_cast<size_t>(waiting), '\0');
    const ssize_t count = read(m_output, chunk.data(), chunk.size());
    if (count > 0)
        m_buffer.append(chunk.data(), static_cast<size_t>(count));
}

// Everything an exited child wrote is in the pipe already: read it all without waiting.
void ChildProcess::ReadWhatIsLeft() {
    while (m_output >= 0 && !m_bOutputEnded) {
        pollfd ready{m_output, POLLIN, 0};
        // A zero timeout: returns as soon as the pipe is empty.
        if (poll(&ready, 1, 0) <= 0)
            return;
        char chunk[kReadChunk];
        const ssize_t count = read(m_output, chunk, sizeof chunk);
        if (count <= 0) {
            m_bOutputEnded = true;
            return;
        }
        m_buffer.append(chunk, static_cast<size_t>(count));
    }
}

}  // namespace testing_support
