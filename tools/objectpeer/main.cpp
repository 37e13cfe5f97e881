// objectpeer: one hub of the two-hub tests in a process of its own.
//
//   objectpeer --host-id ID --port PORT --peer-id ID --peer-address A.B.C.D --peer-port PORT
//
// It serves an echo studio on its port, knows the peer hub by its id and address, and prints
// "ready". Then it reads commands, one per line, and answers each with one line:
//   run N   -> "ran OK FAILED"   N requests to the peer's echo studio
//   probe   -> "probe ok|fail dead=0|1 ms=T"   one request, whether the peer is marked mostly
//              dead afterwards, and how long the request took
//   stats   -> "stats served=N refused=M"
// At the end of its input it tears everything down, prints the stats line and exits with 0.
#include "PeerHub.h"

#include "testing/ToolCommandLine.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

using testing_support::ParseAddress;
using testing_support::ParseNumber;
using testing_support::ParsePort;

constexpr int kUsageError = 2;

bool ParseOptions(int argc, char** argv, PeerOptions& options) {
    const testing_support::OptionParsers parsers = {
        {"--host-id", [&](const char* value) { return ParseNumber(value, options.hostId); }},
        {"--port", [&](const char* value) { return ParsePort(value, options.servicePort); }},
        {"--peer-id", [&](const char* value) { return ParseNumber(value, options.peerId); }},
        {"--peer-address", [&](const char* value) { return ParseAddress(value, options.peerAddress); }},
        {"--peer-port", [&](const char* value) { return ParsePort(value, options.peerPort); }},
    };
    return testing_support::ParseOptionPairs(argc, argv, parsers) && options.hostId != 0 && options.peerId != 0;
}

void PrintStats(int served, uint32_t refused) {
    std::cout << "stats served=" << served << " refused=" << refused << std::endl;
}

void Probe(CPeerHub& hub) {
    const auto started = std::chrono::steady_clock::now();
    const bool ok = hub.Run(1) == 1;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                               started);
    std::cout << "probe " << (ok ? "ok" : "fail") << " dead=" << (hub.IsPeerMostlyDead() ? 1 : 0)
              << " ms=" << elapsed.count() << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    PeerOptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::cerr
            << "usage: objectpeer --host-id ID --port PORT --peer-id ID --peer-address A.B.C.D --peer-port PORT\n";
        return kUsageError;
    }
    int served = 0;
    uint32_t refused = 0;
    {
        CPeerHub hub(options);
        if (!hub.IsServing()) {
            std::cerr << "objectpeer: cannot serve on port " << options.servicePort << "\n";
            return EXIT_FAILURE;
        }
        std::cout << "ready" << std::endl;
        testing_support::RunCommandLoop([&hub](const std::string& command) {
            if (command.rfind("run ", 0) == 0) {
                const int count = std::atoi(command.c_str() + 4);
                const int ok = hub.Run(count);
                std::cout << "ran " << ok << " " << count - ok << std::endl;
                return true;
            }
            if (command == "probe") {
                Probe(hub);
                return true;
            }
            if (command == "stats") {
                PrintStats(hub.GetServedCount(), hub.GetRefusedCount());
                return true;
            }
            return false;
        });
        served = hub.GetServedCount();
        refused = hub.GetRefusedCount();
    }
    PrintStats(served, refused);
    return EXIT_SUCCESS;
}
