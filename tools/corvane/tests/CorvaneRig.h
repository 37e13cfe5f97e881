// A corvane process for the tests: a data root seeded as `make run` seeds it, free ports for its
// services, console, advertisement and the simulated far end, and bounded waits on its log.
#pragma once

#include "testing/ChildProcess.h"
#include "testing/LoopbackPort.h"
#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane_test {

inline const std::filesystem::path kDemo = std::filesystem::path(TOVRA_SOURCE_DIR) / "tools/corvane/demo";
inline const std::string kBin = TOVRA_BIN_DIR;
// Generous bounds for a loaded machine; nothing is timed.
inline constexpr std::chrono::seconds kStartBound{60};

// Whether the port can be bound on 127.0.0.1 now, for the socket type given.
inline bool CanBind(uint16_t port, int type) {
    const int fd = socket(AF_INET, type, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return bound;
}

// The first of `count` consecutive ports that are free for TCP and UDP.
inline uint16_t FreePorts(int count) { return testing_support::UnusedLoopbackPorts(count); }

// Runs a command and returns what it printed (standard output and error).
inline std::string Output(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char chunk[256];
        while (fgets(chunk, sizeof chunk, pipe) != nullptr)
            output += chunk;
        pclose(pipe);
    }
    return output;
}

// The source file of a trace line at error level ("**12/14 01:52:42 File.cpp.0123e: text");
// empty for any other line.
inline std::string ErrorLineSource(const std::string& line) {
    static const std::regex header(R"(^\*\*\d\d/\d\d \d\d:\d\d:\d\d (\S+)\.\d+e: )");
    std::smatch found;
    return std::regex_search(line, found, header) ? found[1].str() : std::string();
}

inline bool IsErrorLine(const std::string& line) { return !ErrorLineSource(line).empty(); }

// Whether the log line is an error line of the source file.
inline bool IsErrorLineFrom(const std::string& line, const std::string& source) {
    return ErrorLineSource(line) == source;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

// The ports of one hub: the services (base to base + 8), the console, the advertisement and the
// far end's control channel, all in one free block.
struct HubPorts {
    uint16_t base = 0;
    uint16_t telnet = 0;
    uint16_t advertise = 0;
    uint16_t control = 0;
    uint16_t ap = 0;
};

inline HubPorts PickPorts() {
    const uint16_t first = FreePorts(13);
    return {first, static_cast<uint16_t>(first + 9), static_cast<uint16_t>(first + 10),
            static_cast<uint16_t>(first + 11), static_cast<uint16_t>(first + 12)};
}

// Seeds the root as `make run` does, with the far end's control channel on the port given.
inline void SeedRoot(const std::filesystem::path& root, uint16_t controlPort) {
    const std::string command = (kDemo / "seed-root.sh").string() + " " + root.string() + " " + kBin +
                                "/regtool > /dev/null";
    ASSERT_EQ(0, std::system(command.c_str()));
    WriteFile(root / "simboards.conf",
              "board T1 ports=1 circuit=PRI\ncontrol-port " + std::to_string(controlPort) + "\n");
}

// Runs simnet on the far end of the hub with these ports and returns what it printed.
inline std::string Simnet(const HubPorts& ports, const std::string& arguments) {
    return Output(kBin + "/simnet --control " + std::to_string(ports.control) + " " + arguments);
}

// Runs apcli as the producer "Prod1" of Studio1, logged in as the demonstration user.
inline std::string Producer(const HubPorts& ports, const std::string& commands) {
    return Output(kBin + "/apcli --port " + std::to_string(ports.ap) +
                  " connect demo demo \"join Studio1\" \"producer Prod1\" " + commands);
}

// Asks the running console for every line's state until the line shows the state.
inline bool ConsoleSees(testing_support::ChildProcess& console, const std::string& line, const std::string& state) {
    const std::string wanted = "line=" + line + " state=" + state + " ";
    for (int i = 0; i < 60; ++i) {
        if (!console.Send("update") || !console.Send("watch 1 0"))
            return false;
        if (!console
                 .WaitForLine([&wanted](const std::string& text) { return text.find(wanted) != std::string::npos; },
                              std::chrono::seconds(2))
                 .empty())
            return true;
    }
    return false;
}

class CorvaneRig {
public:
    CorvaneRig() : m_ports(PickPorts()) {}
    // Hubs that are to find each other share their ports, each in a namespace of its own.
    explicit CorvaneRig(const HubPorts& ports) : m_ports(ports) {}

    const std::filesystem::path& Root() const { return m_root.Path(); }
    const HubPorts& Ports() const { return m_ports; }

    void Seed() { SeedRoot(Root(), m_ports.control); }
    // Sets a value under the hub's settings key (a subkey of it when `subkey` is not empty) in the
    // root's registry; `type` is regtool's ("dword", "sz").
    void SetSetting(const std::string& subkey, const std::string& name, const std::string& type,
                    const std::string& value) {
        const std::string key = "HKLM\\SOFTWARE\\Orvik Systems\\Tovra" + (subkey.empty() ? "" : "\\" + subkey);
        const std::string command = kBin + "/regtool --registry " + (Root() / "registry.db").string() + " set \"" +
                                    key + "\" " + name + " " + type + " " + value + " > /dev/null";
        ASSERT_EQ(0, std::system(command.c_str()));
    }

    // Starts corvane on the root with the configuration file given (none when empty).
    void Start(const std::filesystem::path& config, const std::vector<std::string>& extra = {},
               const testing_support::ChildSetup& setup = {}) {
        std::vector<std::string> command = {kBin + "/corvane",
                                            "--root",
                                            Root().string(),
                                            "--base-port",
                                            std::to_string(m_ports.base),
                                            "--advertise-port",
                                            std::to_string(m_ports.advertise),
                                            "--telnet-port",
                                            std::to_string(m_ports.telnet),
                                            "--ap-port",
                                            std::to_string(m_ports.ap),
                                            "--trace",
                                            "48"};
        if (!config.empty()) {
            command.push_back("--config");
            command.push_back(config.string());
        }
        command.insert(command.end(), extra.begin(), extra.end());
        m_pHub = std::make_unique<testing_support::ChildProcess>(command, setup);
        ASSERT_TRUE(m_pHub->IsStarted());
    }

    // Waits for a log line holding the text; empty when it did not come.
    std::string WaitFor(const std::string& text, std::chrono::seconds bound = kStartBound) {
        return m_pHub->WaitForLine([&text](const std::string& line) { return line.find(text) != std::string::npos; },
                                   bound);
    }
    // Waits until a line holding each text has been read, in any order, looking from the line
    // `since` of this run on; the texts still missing.
    std::vector<std::string> WaitForAllOf(std::vector<std::string> texts, std::chrono::seconds bound = kStartBound,
                                          size_t since = 0) {
        const auto strike = [&texts](const std::string& line) {
            std::erase_if(texts, [&line](const std::string& text) { return line.find(text) != std::string::npos; });
            return texts.empty();
        };
        const std::vector<std::string>& lines = m_pHub->Lines();
        for (size_t i = since; i < lines.size(); ++i)
            strike(lines[i]);
        if (!texts.empty())
            m_pHub->WaitForLine(strike, bound);
        return texts;
    }
    // The lines of this run read so far.
    size_t LinesRead() const { return m_pHub ? m_pHub->Lines().size() : 0; }
    // The start-up's last step has been traced.
    bool WaitUntilStarted() { return !WaitFor("AP server").empty(); }
    bool Saw(const std::string& text) const {
        for (const std::string& line : m_pHub->Lines()) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
    int Terminate() { return m_pHub->Terminate(kStartBound); }
    // Stops the hub with SIGTERM and reads the lines still in the pipe as it exits; its status.
    int Stop() {
        const int status = Terminate();
        for (std::string read;
             read != testing_support::ChildProcess::kEnded && read != testing_support::ChildProcess::kTimedOut;)
            read = m_pHub->ReadLine(std::chrono::seconds(5));
        return status;
    }
    // The error-level lines of this run read so far, from the line `since` on.
    std::vector<std::string> ErrorLines(size_t since = 0) const {
        std::vector<std::string> errors;
        if (!m_pHub)
            return errors;
        const std::vector<std::string>& lines = m_pHub->Lines();
        for (size_t i = since; i < lines.size(); ++i) {
            if (IsErrorLine(lines[i]))
                errors.push_back(lines[i]);
        }
        return errors;
    }
    testing_support::ChildProcess& Hub() { return *m_pHub; }
    std::string Transcript() const { return m_pHub ? m_pHub->Transcript() : std::string(); }

private:
    testing_support::TempRoot m_root;
    HubPorts m_ports;
    std::unique_ptr<testing_support::ChildProcess> m_pHub;
};

}  // namespace corvane_test
