// Starting pellam for a test, counting the connections it holds and reading what it used.
#include "RunningPellam.h"

#include "ProgramRun.h"
#include "testing/LoopbackPort.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace webconfig_testing {

// Starts pellam as a child process on a free loopback port and reads what the system reports about
// it. The constructor writes the port into the registry with regtool, starts the program over
// root, waits for its ready line, then takes its pid from the socket table. IsWaiting is true only
// when every step worked. ProcessorTime and PeakMemory read the pid's /proc files, and
// ConnectionsHeld and WaitUntilHolding read established sockets through ss on the port.
RunningPellam::RunningPellam(const std::string& root) : m_port(testing_support::UnusedLoopbackPort()) {
    const ProgramResult set = RunProgram({TOVRA_BIN_DIR "/regtool", "set",
                                          "HKLM\\Software\\Orvik Systems\\Tovra\\WebConfig", "Port", "dword",
                                          std::to_string(m_port)});
    // Without a port or a registry entry the program is not started: m_process stays empty and
    // IsWaiting stays false.
    if (m_port == 0 || set.status != 0)
        return;
    m_process = std::make_unique<testing_support::ChildProcess>(
        std::vector<std::string>{TOVRA_BIN_DIR "/pellam", "--root", root});
    // An empty line back means the ready line did not come within 10 s, so m_pid and m_waiting
    // keep 0 and false.
    if (m_process->WaitForLineStartingWith("Wait for request...", std::chrono::seconds(10)).empty())
        return;
    // -H drops the header, -t, -l and -n keep listening TCP sockets with numeric ports, and -p
    // adds the owner as "pellam",pid=N, which the regex reads.
    const ProgramResult listening = RunProgram({"ss", "-Htlnp", "( sport = :" + std::to_string(m_port) + " )"});
    std::smatch pid;
    if (std::regex_search(listening.output, pid, std::regex("\"pellam\",pid=([0-9]+)")))
        m_pid = std::stoi(pid[1]);
    // A ready line alone is not enough; the pid must also be found listening on the port.
    m_waiting = m_pid != 0;
}

std::chrono::milliseconds RunningPellam::ProcessorTime() const {
    std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The fields after the program's name, which ends with the line's last parenthesis: its
    // state first, its user time the 12th, its system time the 13th, in clock ticks.
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    std::string skipped;
    for (int i = 0; i < 11; ++i)
        fields >> skipped;
    long long user = 0;
    long long system = 0;
    fields >> user >> system;
    // Clock ticks to milliseconds, e.g. 150 user + 100 system ticks at 100 ticks a second gives
    // 250 * 1000 / 100 = 2500 ms.
    return std::chrono::milliseconds((user + system) * 1000 / sysconf(_SC_CLK_TCK));
}

size_t RunningPellam::PeakMemory() const {
    std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The line reads like "VmHWM:   5120 kB": stoul skips the blanks and stops at " kB", and
        // 5120 * 1024 = 5242880 bytes.
        if (line.starts_with("VmHWM:"))
            return std::stoul(line.substr(6)) * 1024;
    }
    // Also reached when the file cannot be opened, e.g. /proc/0/status when no pid was found.
    return 0;
}

int RunningPellam::ConnectionsHeld(std::uint16_t from) const {
    std::string filter = "( sport = :" + std::to_string(m_port);
    // With from set, only connections whose client side uses that port are counted.
    if (from != 0)
        filter += " and dport = :" + std::to_string(from);
    const ProgramResult sockets = RunProgram({"ss", "-Htnp", "state", "established", filter + " )"});
    int held = 0;
    // Counts each "pellam" owner mark in ss's output, one for each established socket the process
    // holds.
    for (size_t at = sockets.output.find("\"pellam\""); at != std::string::npos;
         at = sockets.output.find("\"pellam\"", at + 1))
        ++held;
    return held;
}

bool RunningPellam::WaitUntilHolding(int count, std::chrono::milliseconds bound, std::uint16_t from) const {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // Waits for an exact count, so holding more than count also keeps it waiting. It polls every
    // 20 ms and checks once even when bound is 0.
    while (ConnectionsHeld(from) != count) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace webconfig_testing
