// audiopeer: one hub of the two-hub audio tests in a process of its own.
//
//   audiopeer --host-id ID [--base-port PORT] [--adv-port PORT] [--interval MS]
//
// The data root ($TOVRA_ROOT) holds the hub's varix.conf, with the cable of its device 0. The
// peer advertises itself every MS milliseconds (500 by default), serves its remote connection
// manager on base port + 8, runs its Varix devices and their Quorral link, registers one line
// endpoint (MVIP timeslot 5) and prints "ready host=ID line=DEV/CHAN". Then it answers each
// command with one line:
//   link                 -> "link host=FARHOST dev=FARDEV state=probing|linked|down ups=N"
//   connect HOST DEV CH  -> "connected span=DEV/CH,DEV/CH" or "connect failed": joins its line to
//                           the endpoint (HOST, DEV, CH) of another hub through a span
//   disconnect           -> "disconnected"
//   alloc HOST           -> "span DEV/CH,DEV/CH", "span none" or "span nomanager": asks HOST's
//                           remote connection manager for a span on its link to this hub
//   ends HOST REQUESTER  -> "ends DEV CH DEV CH", "ends noreply" or "ends nomanager": asks HOST's
//                           manager for a span in a request that names REQUESTER, not this hub,
//                           and prints the ends of the reply
//   xp                   -> "xp A-B/DIR ..." the crosspoints of device 0
//   channels             -> "channels CH:OWNER ..." the span channels device 0 handed out
//   reclaims             -> "reclaims N" channels reclaimed from dead hubs so far
//   known HOST           -> "known yes|no" whether the directory holds HOST's remote connection
//                           manager
// At the end of its input it tears everything down and prints "stopped".
#include "AudioPeer.h"

#include "testing/ToolCommandLine.h"

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

namespace {

using testing_support::ParseNumber;
using testing_support::ParsePort;

constexpr int kUsageError = 2;

bool ParseOptions(int argc, char** argv, AudioPeerOptions& options) {
    testing_support::OptionParsers parsers = {
        {"--host-id", [&](const char* value) { return ParseNumber(value, options.hostId); }},
    };
    // The optional ones are given only when present.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--base-port")
            parsers[name] = [&](const char* value) { return ParsePort(value, options.basePort); };
        else if (name == "--adv-port")
            parsers[name] = [&](const char* value) { return ParsePort(value, options.advertisePort); };
        else if (name == "--interval")
            parsers[name] = [&](const char* value) { return ParseNumber(value, options.intervalMs); };
    }
    return testing_support::ParseOptionPairs(argc, argv, parsers) && options.hostId != 0 && options.intervalMs > 0;
}

// The command's words after its name, read as numbers; false when any is not one.
bool Numbers(std::istringstream& words, uint32_t* values, int count) {
    for (int i = 0; i < count; ++i) {
        std::string word;
        if (!(words >> word) || !ParseNumber(word.c_str(), values[i]))
            return false;
    }
    return true;
}

bool Answer(CAudioPeer& peer, const std::string& command) {
    std::istringstream words(command);
    std::string name;
    words >> name;
    uint32_t values[3] = {};
    std::string answer;
    if (name == "link")
        answer = peer.Link();
    else if (name == "connect" && Numbers(words, values, 3))
        answer = peer.Connect(values[0], static_cast<int32_t>(values[1]), static_cast<int32_t>(values[2]));
    else if (name == "disconnect")
        answer = peer.Disconnect();
    else if (name == "alloc" && Numbers(words, values, 1))
        answer = peer.Alloc(values[0]);
    else if (name == "ends" && Numbers(words, values, 2))
        answer = peer.Ends(values[0], values[1]);
    else if (name == "xp")
        answer = peer.Crosspoints();
    else if (name == "channels")
        answer = peer.Channels();
    else if (name == "reclaims")
        answer = peer.Reclaims();
    else if (name == "known" && Numbers(words, values, 1))
        answer = peer.Known(values[0]);
    else
        return false;
    std::cout << answer << std::endl;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kUsage =
        "usage: audiopeer --host-id ID [--base-port PORT] [--adv-port PORT] [--interval MS]\n";
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::cout << kUsage;
        return EXIT_SUCCESS;
    }
    AudioPeerOptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::cerr << kUsage;
        return kUsageError;
    }
    {
        CAudioPeer peer(options);
        std::string error;
        if (!peer.Start(error)) {
            std::cerr << "audiopeer: " << error << "\n";
            return EXIT_FAILURE;
        }
        std::cout << peer.Ready() << std::endl;
        testing_support::RunCommandLoop([&peer](const std::string& command) { return Answer(peer, command); });
    }
    std::cout << "stopped" << std::endl;
    return EXIT_SUCCESS;
}
