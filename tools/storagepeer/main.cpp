// storagepeer: this hub's storage manager, served in a process of its own for the tests that use
// it from another hub.
//
//   storagepeer --host-id ID --port PORT --peer-id ID --peer-address A.B.C.D
//
// It keeps its records in the registry that TOVRA_REGISTRY (or the data root) names, serves the
// storage manager on its port to the peer hub, and prints "ready INDEX" with the storage
// manager's index. It answers the command "stats" with "stats refused=N" (requests dropped for
// their sender). At the end of its input it tears everything down and exits with 0.
#include "StorageHub.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

constexpr int kUsageError = 2;
constexpr int kOptionCount = 4;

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

bool ParseOptions(int argc, char** argv, StorageHubOptions& options) {
    if (argc != 1 + 2 * kOptionCount)
        return false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        uint32_t number = 0;
        bool parsed = false;
        if (name == "--host-id") {
            parsed = ParseNumber(value, options.hostId);
        } else if (name == "--port") {
            parsed = ParseNumber(value, number) && number != 0 && number <= 0xFFFF;
            options.servicePort = static_cast<uint16_t>(number);
        } else if (name == "--peer-id") {
            parsed = ParseNumber(value, options.peerId);
        } else if (name == "--peer-address") {
            parsed = ParseAddress(value, options.peerAddress);
        }
        if (!parsed)
            return false;
    }
    return options.hostId != 0 && options.peerId != 0;
}

}  // namespace

int main(int argc, char** argv) {
    StorageHubOptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::cerr << "usage: storagepeer --host-id ID --port PORT --peer-id ID --peer-address A.B.C.D\n";
        return kUsageError;
    }
    CStorageHub hub(options);
    if (!hub.IsServing()) {
        std::cerr << "storagepeer: cannot serve the storage manager on port " << options.servicePort << "\n";
        return EXIT_FAILURE;
    }
    std::cout << "ready " << hub.GetIndex() << std::endl;
    for (std::string command; std::getline(std::cin, command);) {
        if (command == "stats")
            std::cout << "stats refused=" << hub.GetRefusedCount() << std::endl;
        else
            std::cout << "unknown " << command << std::endl;
    }
    return EXIT_SUCCESS;
}
