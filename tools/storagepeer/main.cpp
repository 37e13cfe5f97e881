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

#include "testing/ToolCommandLine.h"

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

constexpr int kUsageError = 2;

bool ParseOptions(int argc, char** argv, StorageHubOptions& options) {
    using namespace testing_support;
    const OptionParsers parsers = {
        {"--host-id", [&](const char* value) { return ParseNumber(value, options.hostId); }},
        {"--port", [&](const char* value) { return ParsePort(value, options.servicePort); }},
        {"--peer-id", [&](const char* value) { return ParseNumber(value, options.peerId); }},
        {"--peer-address", [&](const char* value) { return ParseAddress(value, options.peerAddress); }},
    };
    return ParseOptionPairs(argc, argv, parsers) && options.hostId != 0 && options.peerId != 0;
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
    testing_support::RunCommandLoop([&hub](const std::string& command) {
        if (command != "stats")
            return false;
        std::cout << "stats refused=" << hub.GetRefusedCount() << std::endl;
        return true;
    });
    return EXIT_SUCCESS;
}
