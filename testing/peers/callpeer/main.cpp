// callpeer: one hub's call handling, served in a process of its own for the tests of calls
// between hubs.
//
//   callpeer --host-id ID --port PORT --peer-id ID --peer-address A.B.C.D --peer-port PORT
//            [--studio] [--audio]
//
// Without --studio the hub has two phone lines for "100" over stand-in network lines; with it, a
// studio whose lines 0 and 1 show "100" and a producer. Line managers, studios and phone lines
// are served on PORT, PORT+1 and PORT+2, and reached on the peer's --peer-port and the two after
// it (two hubs on one address have ports of their own). With --audio the hub also runs its
// audio layer: the Varix devices of the data root ($TOVRA_ROOT/varix.conf, device 0 cabled to
// the peer's), the remote connection manager served on PORT+3, an endpoint for each line (MVIP
// timeslots 5 and 6) or two hybrids and a talent at the studio (timeslots 5 and 6). It prints "ready LM STUDIO RCM"
// (the indexes of its line manager, studio and remote connection manager, -1 for none) and answers one line per
// command:
//   link INDEX   the peer's line manager (studio hub) or studio (lines hub) as discovery would
//   update       the line manager's count of free lines
//   ring I | clear I | net I              (lines hub) a call rings (answered once the line manager
//                                         has offered or refused it), the far end clears, line state
//   bavail I                              (lines hub) the network line reports its B-channel
//   ask                                   (lines hub) the linked studio's answers to a hub's questions
//   select L C | hold L | state L         (studio hub) the producer's requests, the line's state
//   air L C                               (studio hub) the talent puts the line on air at hybrid C
//   stall MS                              keeps the application pump busy for MS ms, as a slow hub
//   linkaudio INDEX | linked | xp | channels   (--audio) the peer's remote connection manager as
//                discovery would announce it, "linked yes|no" for the Quorral link to the peer,
//                device 0's crosspoints "xp A-B/DIR ..." and its span channels "channels CH:OWNER"
// At the end of its input it tears everything down and exits with 0.
#include "testing/peers/PeerMain.h"
#include "testing/peers/callpeer/CallHub.h"

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // The role is this program's own option; the others go to the shared option parser.
    bool studio = false;
    bool audio = false;
    std::vector<char*> arguments;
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
    program.makeHub = [studio, audio](const PeerOptions& options) {
        return std::make_unique<CCallHub>(options, studio ? CCallHub::Role::kStudio : CCallHub::Role::kLines, audio);
    };
    program.readyLine = [](CPeerHub& hub) { return static_cast<CCallHub&>(hub).ReadyLine(); };
    program.answer = [](CPeerHub& hub, const std::string& command) {
        std::string answer;
        if (!static_cast<CCallHub&>(hub).Answer(command, answer))
            return false;
        std::cout << answer << std::endl;
        return true;
    };
    return RunPeerProgram(static_cast<int>(arguments.size()), arguments.data(), program);
}
