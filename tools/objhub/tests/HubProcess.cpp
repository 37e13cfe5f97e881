// HubProcess: starting objhub in a namespace and talking to it.
#include "HubProcess.h"

#include <algorithm>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace objhub_test {

namespace {

constexpr size_t kReadChunk = 512;
constexpr std::chrono::milliseconds kExitPoll{20};

}  // namespace

std::string ObjhubProgram() { return std::string(TOVRA_BIN_DIR) + "/objhub"; }

HubProcess::HubProcess(const std::string& space, const std::vector<std::string>& arguments) {
    const std::string spacePath = "/var/run/netns/" + space;
    const std::string program = ObjhubProgram();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0)
        return;
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        return;
    }
    m_pid = fork();
    if (m_pid == 0) {
        const int handle = open(spacePath.c_str(), O_RDONLY | O_CLOEXEC);
        if (handle < 0 || setns(handle, CLONE_NEWNET) != 0)
            _exit(126);
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(input[0]);
    close(output[1]);
    m_input = input[1];
    m_output = output[0];
}

HubProcess::~HubProcess() {
    if (m_input >= 0)
        close(m_input);
    if (m_output >= 0)
        close(m_output);
    if (m_pid > 0 && !m_bReaped) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

bool HubProcess::ReadMore(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || m_output < 0)
        return false;
    pollfd ready{m_output, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0)
        return true;
    char chunk[kReadChunk];
    const ssize_t count = read(m_output, chunk, sizeof chunk);
    if (count <= 0)
        return false;
    m_buffer.append(chunk, static_cast<size_t>(count));
    return true;
}

std::string HubProcess::WaitForLine(const std::function<bool(const std::string&)>& wanted,
                                    std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        for (size_t end = m_buffer.find('\n'); end != std::string::npos; end = m_buffer.find('\n')) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            m_lines.push_back(line);
            if (wanted(line))
                return line;
        }
        if (!ReadMore(deadline))
            return {};
    }
}

std::vector<std::string> HubProcess::WaitForAll(std::vector<std::string> expected, size_t since,
                                                std::chrono::milliseconds bound) {
    const auto strike = [&expected](const std::string& line) {
        const auto found = std::find(expected.begin(), expected.end(), line);
        if (found != expected.end())
            expected.erase(found);
        return expected.empty();
    };
    for (size_t i = since; i < m_lines.size() && !expected.empty(); ++i)
        strike(m_lines[i]);
    if (!expected.empty())
        WaitForLine(strike, bound);
    return expected;
}

std::string HubProcess::Transcript() const {
    std::string text;
    for (const std::string& line : m_lines)
        text += line + "\n";
    return text;
}

std::string HubProcess::WaitForLineStartingWith(const std::string& prefix, std::chrono::milliseconds bound) {
    return WaitForLine([&](const std::string& line) { return line.rfind(prefix, 0) == 0; }, bound);
}

bool HubProcess::Send(const std::string& line) {
    const std::string text = line + "\n";
    return m_input >= 0 && write(m_input, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::vector<std::string> HubProcess::List(std::chrono::milliseconds bound) {
    std::vector<std::string> hosts;
    if (!Send("list"))
        return hosts;
    for (;;) {
        const std::string line = WaitForLine(
            [](const std::string& text) { return text.rfind("host ", 0) == 0 || text == "end"; }, bound);
        if (line.empty() || line == "end")
            return hosts;
        hosts.push_back(line);
    }
}

void HubProcess::Signal(int signal) {
    if (m_pid > 0 && !m_bReaped)
        kill(m_pid, signal);
}

int HubProcess::Terminate(std::chrono::milliseconds bound) {
    Signal(SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_bReaped = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        // Keeps reading, so the process never blocks on a full pipe while it stops.
        if (!ReadMore(std::min(deadline, std::chrono::steady_clock::now() + kExitPoll)))
            std::this_thread::sleep_for(kExitPoll);
    }
    return -1;
}

}  // namespace objhub_test
