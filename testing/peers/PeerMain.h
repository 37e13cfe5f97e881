// RunPeerProgram: the main program of a test peer: its options (and --help), its hub, the "ready"
// line, one answer line per command on standard input, and the teardown at the end of the input.
#pragma once

#include "testing/peers/PeerHub.h"

#include <functional>
#include <memory>
#include <string>

struct PeerProgram {
    // The program's name, for its usage and error lines.
    const char* name = "";
    // Whether the other hub's service port is an option of its own (--peer-port); otherwise it
    // is this hub's port.
    bool peerPortOption = false;
    // Options of the program's own, as the usage line shows them after the shared ones.
    const char* ownOptions = "";
    // What --help prints after the usage line: what the program serves, its commands and their
    // answers.
    const char* help = "";
    std::function<std::unique_ptr<CPeerHub>(const PeerOptions& options)> makeHub;
    // The line printed once the hub serves ("ready" and what the tests need to know).
    std::function<std::string(CPeerHub& hub)> readyLine;
    // Answers one command with one line; false for a command it does not know.
    std::function<bool(CPeerHub& hub, const std::string& command)> answer;
    // A line taken before the teardown and printed after it; none when not given.
    std::function<std::string(CPeerHub& hub)> finalLine;
};

// Runs the program: 0 at the end of the input (or after --help or -h, which print the usage and
// the help on standard output), 1 when the hub does not serve, 2 on bad options.
int RunPeerProgram(int argc, char** argv, const PeerProgram& program);
