// The hub program's start and stop with 2 boards of 2 E1 ports (120 lines): the time from
// starting the process to its AP port accepting a connection, and from SIGTERM to its exit (the
// goal: both under 1 s), beside the floor of starting the same program for its usage text.
#include "tools/corvane/tests/CorvaneRig.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>

namespace {

using namespace corvane_test;
using Clock = std::chrono::steady_clock;

// Whether a TCP connection to the port on 127.0.0.1 is accepted now.
bool Accepts(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool accepted = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return accepted;
}

void RegSet(const std::filesystem::path& root, const std::string& key, const std::string& value,
            const std::string& type, const std::string& data) {
    const std::string command = kBin + "/regtool --registry " + (root / "registry.db").string() +
                                " set \"HKLM\\SOFTWARE\\Orvik Systems\\Tovra\\" + key + "\" " + value + " " + type +
                                " " + data + " > /dev/null";
    if (std::system(command.c_str()) != 0)
        std::abort();
}

// Two E1 boards of two PRI ports, every port answering 201.
void SeedTwoBoards(CorvaneRig& rig) {
    rig.Seed();
    const std::filesystem::path& root = rig.Root();
    WriteFile(root / "simboards.conf", "board E1 ports=2 circuit=PRI\nboard E1 ports=2 circuit=PRI\ncontrol-port " +
                                           std::to_string(rig.Ports().control) + "\n");
    for (int board = 0; board < 2; ++board) {
        const std::string key = "BOARD" + std::to_string(board);
        RegSet(root, key, "BoardEnable", "dword", "1");
        for (int port = 0; port < 2; ++port) {
            const std::string circuit = key + "\\PORT" + std::to_string(port) + "\\CIRCUIT";
            RegSet(root, circuit, "CircuitType", "dword", "1");
            RegSet(root, circuit + "\\PRI", "TotalDirNums", "dword", "1");
            RegSet(root, circuit + "\\PRI\\DirectoryNum", "Phone00", "sz", "201");
        }
    }
}

void BM_StartToApAcceptingAndStop(benchmark::State& state) {
    CorvaneRig rig;
    SeedTwoBoards(rig);
    double stopSeconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        rig.Start(kDemo / "corvane.cfg");
        while (!Accepts(rig.Ports().ap)) {
            if (Clock::now() - start > kStartBound) {
                state.SkipWithError("the AP port never accepted");
                return;
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        const Clock::time_point stop = Clock::now();
        if (rig.Terminate() != 0) {
            state.SkipWithError("the hub did not exit with status 0");
            return;
        }
        stopSeconds += std::chrono::duration<double>(Clock::now() - stop).count();
    }
    state.counters["sigterm_to_exit_ms"] = benchmark::Counter(stopSeconds * 1000 /
                                                              static_cast<double>(state.iterations()));
}
BENCHMARK(BM_StartToApAcceptingAndStop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The floor: the same program started for its usage text, to its exit.
void BM_ProgramStartFloor(benchmark::State& state) {
    for (auto _ : state) {
        testing_support::ChildProcess usage({kBin + "/corvane", "--help"});
        if (usage.Finish(kStartBound) != 0)
            state.SkipWithError("corvane --help failed");
    }
}
BENCHMARK(BM_ProgramStartFloor)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
