// storagepeer: this hub's storage manager, served in a process of its own for the tests that use
// it from another hub.
//
//   storagepeer --host-id ID --port PORT --peer-id ID --peer-address A.B.C.D
//
// It keeps its records in the registry that TOVRA_REGISTRY (or the data root) names, serves the
// storage manager on its port to the peer hub, and prints "ready INDEX" with the storage
// manager's index. It answers the command "stats" with "stats refused=N" (requests dropped for
// their sender). At the end of its input it tears everything down and exits with 0.
#include "testing/peers/PeerMain.h"
#include "testing/peers/storagepeer/StorageHub.h"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    PeerProgram program;
    program.name = "storagepeer";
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
