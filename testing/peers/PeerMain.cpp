// RunPeerProgram: options, hub, command loop and teardown of a test peer.
#include "testing/peers/PeerMain.h"

#include "testing/ToolCommandLine.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

// Bad options exit with 2, so a test can tell them from a hub that cannot serve (EXIT_FAILURE).
constexpr int kUsageError = 2;

// --peer-port is accepted only when the program asks for it. Parsing fails on any rejected pair,
// or when either id is still 0, which also rules out an explicit 0.
bool ParseOptions(int argc, char** argv, bool peerPortOption, PeerOptions& options) {
    using namespace testing_support;
    OptionParsers parsers = {
        {"--host-id", [&](const char* value) { return ParseNumber(value, options.hostId); }},
        {"--port", [&](const char* value) { return ParsePort(value, options.servicePort); }},
        {"--peer-id", [&](const char* value) { return ParseNumber(value, options.peerId); }},
        {"--peer-address", [&](const char* value) { return ParseAddress(value, options.peerAddress); }},
    };
    if (peerPortOption)
        parsers["--peer-port"] = [&](const char* value) { return ParsePort(value, options.peerPort); };
    if (!ParseOptionPairs(argc, argv, parsers) || options.hostId == 0 || options.peerId == 0)
        return false;
    // Without --peer-port, the other hub is taken to serve on the same port number: --port 9000
    // gives peerPort 9000.
    if (!peerPortOption)
        options.peerPort = options.servicePort;
    return true;
}

bool AsksForHelp(int argc, char** argv) {
    // Help counts only as the sole argument; "--help" among other options goes to the parser.
    return argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

void PrintUsage(std::ostream& to, const PeerProgram& program) {
    to << "usage: " << program.name << " --host-id ID --port PORT --peer-id ID --peer-address A.B.C.D"
       << (program.peerPortOption ? " --peer-port PORT" : "") << program.ownOptions << "\n";
}

}  // namespace

int RunPeerProgram(int argc, char** argv, const PeerProgram& program) {
    if (AsksForHelp(argc, argv)) {
        PrintUsage(std::cout, program);
        std::cout << program.help;
        return EXIT_SUCCESS;
    }
    PeerOptions options;
    if (!ParseOptions(argc, argv, program.peerPortOption, options)) {
        PrintUsage(std::cerr, program);
        return kUsageError;
    }
    std::unique_ptr<CPeerHub> hub = program.makeHub(options);
    // A hub that cannot serve exits with 1 before the ready line is printed, so a test waiting for
    // that line sees the exit instead.
    if (!hub->IsServing()) {
        std::cerr << program.name << ": cannot serve on port " << options.servicePort << "\n";
        return EXIT_FAILURE;
    }
    // std::endl flushes, so the test reads the line while this program blocks on its input.
    std::cout << program.readyLine(*hub) << std::endl;
    testing_support::RunCommandLoop([&](const std::string& command) { return program.answer(*hub, command); });
    // The final line is taken while the hub still exists but printed only after the hub is
    // destroyed, so it marks a finished teardown; an empty line is not printed.
    const std::string last = program.finalLine ? program.finalLine(*hub) : std::string();
    hub.reset();
    if (!last.empty())
        std::cout << last << std::endl;
    return EXIT_SUCCESS;
}
