// Running programs and raw requests for the tests.
#include "ProgramRun.h"

#include "platform/Programs.h"
#include "platform/Socket.h"

#include <chrono>
#include <utility>

namespace webconfig_testing {

// Test helpers over the platform layer. RunProgram passes its bound in seconds to
// RunProgramForOutput and returns that call's exit code and output. SendRaw opens a stream socket
// to loopback, sends the request once and collects replies until the server closes or its deadline
// passes.
ProgramResult RunProgram(const std::vector<std::string>& arguments, int seconds) {
    platform::ProgramOutput run = platform::RunProgramForOutput(arguments, std::chrono::seconds(seconds));
    return {run.exitCode, std::move(run.output)};
}

std::string SendRaw(std::uint16_t port, const std::string& request) {
    const platform::SocketHandle socket = platform::OpenSocket(platform::SocketKind::Stream);
    std::string answer;
    // If connecting or sending fails, nothing is read and the answer stays empty.
    if (platform::ConnectSocket(socket, platform::MakeSockAddrIn(0x7f000001, port)) == 0 &&
        platform::SendBytes(socket, request.data(), request.size()) >= 0) {
        char buffer[4096];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            // Waits in 200 ms slices, so the 10 s deadline is checked again even while nothing
            // arrives.
            if (platform::WaitReadable(socket, 200) <= 0)
                continue;
            const int count = platform::ReceiveBytes(socket, buffer, sizeof buffer);
            // A count of 0 is the server closing, which ends the answer.
            if (count <= 0)
                break;
            answer.append(buffer, static_cast<size_t>(count));
        }
    }
    // Reached on every path, so the socket is closed even after a failed connect.
    platform::CloseSocket(socket);
    return answer;
}

}  // namespace webconfig_testing
