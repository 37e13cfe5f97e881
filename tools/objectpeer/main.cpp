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

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

constexpr int kUsageError = 2;

bool ParseNumber(const char* text, uint32_t& value) {
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(text, &end, 0);
    if (end == text || *end != '\0' || parsed > 0xFFFFFFFFul)
        return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

bool ParseAddress(const char* text, uint32_t& address) {
    unsigned octets[4] = {};
    char tail = 0;
    if (std::sscanf(text, "%u.%u.%u.%u%c", &octets[0], &octets[1], &octets[2], &octets[3], &tail) != 4)
        return false;
    address = 0;
    for (unsigned octet : octets) {
        if (octet > 255)
            return false;
        address = (address << 8) | octet;
    }
    return true;
}

bool ParsePort(const char* text, uint16_t& port) {
    uint32_t value = 0;
    if (!ParseNumber(text, value) || value == 0 || value > 0xFFFF)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

bool ParseOptions(int argc, char** argv, PeerOptions& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        bool parsed = false;
        if (name == "--host-id")
            parsed = ParseNumber(value, options.hostId);
        else if (name == "--port")
            parsed = ParsePort(value, options.servicePort);
        else if (name == "--peer-id")
            parsed = ParseNumber(value, options.peerId);
        else if (name == "--peer-address")
            parsed = ParseAddress(value, options.peerAddress);
        else if (name == "--peer-port")
            parsed = ParsePort(value, options.peerPort);
        if (!parsed)
            return false;
    }
    return argc == 11 && options.hostId != 0 && options.peerId != 0;
}

void PrintStats(int served, uint32_t refused) {
    std::cout << "stats served=" << served << " refused=" << refused << std::endl;
}

void Probe(CPeerHub& hub) {
    const auto started = std::chrono::steady_clock::now();
    const bool ok = hub.Run(1) == 1;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::cout << "probe " << (ok ? "ok" : "fail") << " dead=" << (hub.IsPeerMostlyDead() ? 1 : 0)
              << " ms=" << elapsed.count() << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    PeerOptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::cerr << "usage: objectpeer --host-id ID --port PORT --peer-id ID --peer-address A.B.C.D --peer-port PORT\n";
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
        for (std::string command; std::getline(std::cin, command);) {
            if (command.rfind("run ", 0) == 0) {
                const int count = std::atoi(command.c_str() + 4);
                const int ok = hub.Run(count);
                std::cout << "ran " << ok << " " << count - ok << std::endl;
            } else if (command == "probe") {
                Probe(hub);
            } else if (command == "stats") {
                PrintStats(hub.GetServedCount(), hub.GetRefusedCount());
            } else {
                std::cout << "unknown " << command << std::endl;
            }
        }
        served = hub.GetServedCount();
        refused = hub.GetRefusedCount();
    }
    PrintStats(served, refused);
    return EXIT_SUCCESS;
}
