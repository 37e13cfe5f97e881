// storagepeer: this hub's storage manager, served in a process of its own for the tests that use
// it from another hub; `storagepeer --help` says what it serves and lists its command.
#include "testing/peers/PeerMain.h"
#include "testing/peers/storagepeer/StorageHub.h"

#include <iostream>
#include <string>

namespace {

constexpr const char* kHelp =
    "Keeps its records in the registry that TOVRA_REGISTRY (or the data root) names, serves the\n"
    "storage manager on PORT to the peer hub, and prints \"ready INDEX\" with the storage manager's\n"
    "index. It answers the command \"stats\" with \"stats refused=N\" (requests dropped for their\n"
    "sender). At the end of its input it tears everything down and exits with 0.\n";

}  // namespace

int main(int argc, char** argv) {
    PeerProgram program;
    program.name = "storagepeer";
    program.help = kHelp;
    program.makeHub = [](const PeerOptions& options) { return std::make_unique<CStorageHub>(options); };
    program.readyLine = [](CPeerHub& hub) {
        return "ready " + std::to_string(static_cast<CStorageHub&>(hub).GetIndex());
    };
    program.answer = [](CPeerHub& hub, const std::string& command) {
        if (command != "stats")
            return false;
        std::cout << "stats refused=" << hub.GetRefusedCount() << std::endl;
        return true;
    };
    return RunPeerProgram(argc, argv, program);
}
