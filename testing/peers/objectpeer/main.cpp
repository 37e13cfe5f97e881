// objectpeer: one hub of the two-hub tests in a process of its own; `objectpeer --help` says what
// it serves and lists its commands.
#include "testing/peers/PeerMain.h"
#include "testing/peers/objectpeer/EchoHub.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

// The answer lines described here are the ones printed by Answer, Probe and Stats below.
constexpr const char* kHelp =
    "Serves an echo studio on PORT, knows the peer hub by its id and address, and prints \"ready\".\n"
    "Then it reads commands, one per line, and answers each with one line:\n"
    "  run N   -> \"ran OK FAILED\"   N requests to the peer's echo studio\n"
    "  probe   -> \"probe ok|fail dead=0|1 ms=T\"   one request, whether the peer is marked mostly\n"
    "             dead afterwards, and how long the request took\n"
    "  stats   -> \"stats served=N refused=M\"\n"
    "At the end of its input it tears everything down, prints the stats line and exits with 0.\n";

// served counts requests this hub's studio answered for the peer; refused comes from the hub's own
// count.
std::string Stats(const CEchoHub& hub) {
    return "stats served=" + std::to_string(hub.GetServedCount()) + " refused=" + std::to_string(hub.GetRefusedCount());
}

// The request is timed on the steady clock, and the mostly-dead state is read after it, so a
// request that just failed against the peer is reflected in dead=.
std::string Probe(CEchoHub& hub) {
    const auto started = std::chrono::steady_clock::now();
    const bool ok = hub.Run(1) == 1;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                               started);
    return std::string("probe ") + (ok ? "ok" : "fail") + " dead=" + (hub.IsPeerMostlyDead() ? "1" : "0") +
           " ms=" + std::to_string(elapsed.count());
}

bool Answer(CEchoHub& hub, const std::string& command) {
    // rfind with position 0 only matches at the start, so this is a starts-with test for "run ".
    if (command.rfind("run ", 0) == 0) {
        // atoi gives 0 for text that is not a number, and Run runs no requests for 0 or a negative
        // count; "run x" prints "ran 0 0" and "run -5" prints "ran 0 -5".
        const int count = std::atoi(command.c_str() + 4);
        const int ok = hub.Run(count);
        // The failed count is what is left of count: "run 10" with 9 successes prints "ran 9 1".
        std::cout << "ran " << ok << " " << count - ok << std::endl;
        return true;
    }
    if (command == "probe" || command == "stats") {
        std::cout << (command == "probe" ? Probe(hub) : Stats(hub)) << std::endl;
        return true;
    }
    // False tells the caller that the command is not one this program knows.
    return false;
}

// The downcast holds because makeHub below only ever builds a CEchoHub.
CEchoHub& Echo(CPeerHub& hub) { return static_cast<CEchoHub&>(hub); }

}  // namespace

int main(int argc, char** argv) {
    PeerProgram program;
    program.name = "objectpeer";
    program.peerPortOption = true;
    program.help = kHelp;
    program.makeHub = [](const PeerOptions& options) { return std::make_unique<CEchoHub>(options); };
    program.readyLine = [](CPeerHub&) { return std::string("ready"); };
    program.answer = [](CPeerHub& hub, const std::string& command) { return Answer(Echo(hub), command); };
    // At the end of input the stats line is printed once more, after the final teardown described
    // in the help.
    program.finalLine = [](CPeerHub& hub) { return Stats(Echo(hub)); };
    return RunPeerProgram(argc, argv, program);
}
