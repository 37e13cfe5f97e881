// Starting pellam for a test and counting the connections it holds.
#include "RunningPellam.h"

#include "ProgramRun.h"
#include "testing/LoopbackPort.h"

#include <thread>

namespace webconfig_testing {

RunningPellam::RunningPellam(const std::string& root) : m_port(testing_support::UnusedLoopbackPort()) {
    const ProgramResult set = RunProgram({TOVRA_BIN_DIR "/regtool", "set",
                                          "HKLM\\Software\\Orvik Systems\\Tovra\\WebConfig", "Port", "dword",
                                          std::to_string(m_port)});
    if (m_port == 0 || set.status != 0)
        return;
    m_process = std::make_unique<testing_support::ChildProcess>(
        std::vector<std::string>{TOVRA_BIN_DIR "/pellam", "--root", root});
    m_waiting = !m_process->WaitForLineStartingWith("Wait for request...", std::chrono::seconds(10)).empty();
}

int RunningPellam::ConnectionsHeld(std::uint16_t from) const {
    std::string filter = "( sport = :" + std::to_string(m_port);
    if (from != 0)
        filter += " and dport = :" + std::to_string(from);
    const ProgramResult sockets = RunProgram({"ss", "-Htnp", "state", "established", filter + " )"});
    int held = 0;
    for (size_t at = sockets.output.find("\"pellam\""); at != std::string::npos;
         at = sockets.output.find("\"pellam\"", at + 1))
        ++held;
    return held;
}

bool RunningPellam::WaitUntilHolding(int count, std::chrono::milliseconds bound, std::uint16_t from) const {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (ConnectionsHeld(from) != count) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace webconfig_testing
