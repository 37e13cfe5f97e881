// callpeer: one hub's call handling, served in a process of its own for the tests of calls
// between hubs; `callpeer --help` says what it serves and lists its commands.
#include "testing/peers/PeerMain.h"
#include "testing/peers/callpeer/CallHub.h"

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Printed for --help through the program's help field. The commands it lists are answered by
// CCallHub::Answer, so a command added there belongs here too.
constexpr const char* kHelp =
    "Without --studio the hub has two phone lines for \"100\" over stand-in network lines; with it, a\n"
    "studio whose lines 0 and 1 show \"100\" and a producer. Line managers, studios and phone lines\n"
    "are served on PORT, PORT+1 and PORT+2, and reached on the peer's --peer-port and the two after\n"
    "it (two hubs on one address have ports of their own). With --audio the hub also runs its audio\n"
    "layer: the Varix devices of the data root ($TOVRA_ROOT/varix.conf, device 0 cabled to the\n"
    "peer's), the remote connection manager served on PORT+3, an endpoint for each line (MVIP\n"
    "timeslots 5 and 6) or two hybrids and a talent at the studio (timeslots 5 and 6). It prints\n"
    "\"ready LM STUDIO RCM\" (the indexes of its line manager, studio and remote connection manager,\n"
    "-1 for none) and answers one line per command:\n"
    "  link INDEX   the peer's line manager (studio hub) or studio (lines hub) as discovery would\n"
    "  update       the line manager's count of free lines\n"
    "  ring I | clear I | net I              (lines hub) a call rings (answered once the line manager\n"
    "                                        has offered or refused it), the far end clears, line state\n"
    "  bavail I                              (lines hub) the network line reports its B-channel\n"
    "  ask                                   (lines hub) the linked studio's answers to a hub's questions\n"
    "  select L C | hold L | state L         (studio hub) the producer's requests, the line's state\n"
    "  air L C                               (studio hub) the talent puts the line on air at hybrid C\n"
    "  stall MS                              keeps the application pump busy for MS ms, as a slow hub\n"
    "  linkaudio INDEX | linked | xp | channels   (--audio) the peer's remote connection manager as\n"
    "               discovery would announce it, \"linked yes|no\" for the Quorral link to the peer,\n"
    "               device 0's crosspoints \"xp A-B/DIR ...\" and its span channels \"channels CH:OWNER\"\n"
    "At the end of its input it tears everything down and exits with 0.\n";

}  // namespace

int main(int argc, char** argv) {
    // The role is this program's own option; the others go to the shared option parser.
    bool studio = false;
    bool audio = false;
    std::vector<char*> arguments;
    // The loop starts at argv[0], so the program name stays first in the list handed on. --studio
    // and --audio are taken out wherever they stand: "callpeer --audio --port 7000" passes
    // "callpeer --port 7000" and sets audio.
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--studio") == 0)
            studio = true;
        else if (std::strcmp(argv[i], "--audio") == 0)
            audio = true;
        else
            arguments.push_back(argv[i]);
    }
    PeerProgram program;
    program.name = "callpeer";
    program.peerPortOption = true;
    // These are shown in the usage after the shared options. peerPortOption goes with the
    // --peer-port option that the help text refers to.
    program.ownOptions = " [--studio] [--audio]";
    program.help = kHelp;
    // The two flags are captured by value. Without --studio the hub takes the lines role, and
    // audio decides whether it runs its audio layer.
    program.makeHub = [studio, audio](const PeerOptions& options) {
        return std::make_unique<CCallHub>(options, studio ? CCallHub::Role::kStudio : CCallHub::Role::kLines, audio);
    };
    // The cast holds because makeHub only ever makes a CCallHub.
    program.readyLine = [](CPeerHub& hub) { return static_cast<CCallHub&>(hub).ReadyLine(); };
    program.answer = [](CPeerHub& hub, const std::string& command) {
        std::string answer;
        // A command that CCallHub does not take comes back as false, and nothing is printed here
        // for it.
        if (!static_cast<CCallHub&>(hub).Answer(command, answer))
            return false;
        // std::endl flushes, so a test reading the pipe sees each answer as soon as it is written.
        std::cout << answer << std::endl;
        return true;
    };
    // Only the remaining arguments reach the shared parser, with their count narrowed back to int.
    return RunPeerProgram(static_cast<int>(arguments.size()), arguments.data(), program);
}
