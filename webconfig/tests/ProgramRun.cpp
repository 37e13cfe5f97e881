// Running programs and raw requests for the tests.
#include "ProgramRun.h"

#include "platform/Socket.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace webconfig_testing {

ProgramResult RunProgram(const std::vector<std::string>& arguments, int seconds) {
    ProgramResult result;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return result;
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(child, SIGKILL);
            break;
        }
        pollfd poller{pipeFds[0], POLLIN, 0};
        if (poll(&poller, 1, static_cast<int>(left.count())) <= 0)
            continue;
        const ssize_t count = read(pipeFds[0], buffer, sizeof buffer);
        if (count <= 0)
            break;
        result.output.append(buffer, static_cast<size_t>(count));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string SendRaw(std::uint16_t port, const std::string& request) {
    const platform::SocketHandle socket = platform::OpenSocket(platform::SocketKind::Stream);
    std::string answer;
    if (platform::ConnectSocket(socket, platform::MakeSockAddrIn(0x7f000001, port)) == 0 &&
        platform::SendBytes(socket, request.data(), request.size()) >= 0) {
        char buffer[4096];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (platform::WaitReadable(socket, 200) <= 0)
                continue;
            const int count = platform::ReceiveBytes(socket, buffer, sizeof buffer);
            if (count <= 0)
                break;
            answer.append(buffer, static_cast<size_t>(count));
        }
    }
    platform::CloseSocket(socket);
    return answer;
}

}  // namespace webconfig_testing
