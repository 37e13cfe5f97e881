// dirpeer: one hub of the two-hub director tests in a process of its own; `dirpeer --help` says
// what it serves and lists its commands.
#include "testing/ToolCommandLine.h"
#include "testing/peers/PeerMain.h"
#include "testing/peers/dirpeer/DirPeerHub.h"

#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

namespace {

using testing_support::ParseNumber;

// Printed for --help. Act below must accept each command it lists.
constexpr const char* kHelp =
    "Serves a logging director device at index 1 on PORT (the peer's service port is the same),\n"
    "knows the peer hub by its id and address, and prints \"ready\". Then it answers each command\n"
    "with one line:\n"
    "  attach            -> \"attached NAME\" or \"attach failed\": a studio whose producer director\n"
    "                       drives the peer's device 1 through a device proxy, named after that device\n"
    "  requests          -> \"requests R; R; ...\" the device requests this hub's device received since\n"
    "                       the last time, each \"ID TAG=VALUE ...\" and \" *\" when it reached the device\n"
    "  route             -> \"route HOST/DEVICE/CHANNEL\" or \"route none\": the far device's route\n"
    "  line L STATE      -> \"ok\": the studio line takes the state (a number, 0x... accepted)\n"
    "  handset 0|1       -> \"ok\": the director's handset goes down or up\n"
    "  text TYPE LINE W  -> \"ok\": another director's text W for the line\n"
    "  show NEW OLD      -> \"ok\": the director's devices hear of a show change\n"
    "  key N             -> \"ok\": the director's devices show the dial key of code N\n"
    "Every command but attach and requests answers \"not attached\" before attach. At the end of\n"
    "its input it tears everything down and exits with 0.\n";

// The cast holds because makeHub only makes a CDirPeerHub.
CDirPeerHub& Peer(CPeerHub& hub) { return static_cast<CDirPeerHub&>(hub); }

// The next word read as a number, a leading '-' negating it; false when there is none or it is
// not one.
bool NextNumber(std::istringstream& words, uint32_t& value) {
    std::string word;
    if (!(words >> word))
        return false;
    // A lone "-" is not taken as a sign, and goes to ParseNumber as it is.
    const bool negative = word.size() > 1 && word[0] == '-';
    if (!ParseNumber(word.c_str() + (negative ? 1 : 0), value))
        return false;
    // Negation wraps in unsigned arithmetic. "-1" parses 1 and becomes 0xFFFFFFFF, which the
    // callers' casts to int32_t turn back into -1.
    if (negative)
        value = 0u - value;
    return true;
}

bool Act(CDirPeerHub& hub, const std::string& name, std::istringstream& words, std::string& answer) {
    uint32_t first = 0;
    uint32_t second = 0;
    std::string text;
    std::string other;
    // Commands that have no answer of their own reply "ok".
    answer = "ok";
    // The conditions run left to right and consume words as they go. A known command with missing
    // or non-numeric arguments falls to the last else and returns false, like an unknown one. The
    // line state is cut to 16 bits, so 0x0301 arrives as STAT=769. Key code 163 becomes the char
    // -93 where char is signed, as the device logs it.
    if (name == "attach")
        answer = hub.Attach();
    else if (name == "requests")
        answer = "requests " + hub.TakeRequests();
    else if (name == "route")
        answer = hub.Route();
    else if (name == "line" && NextNumber(words, first) && NextNumber(words, second))
        hub.LineState(static_cast<int32_t>(first), static_cast<uint16_t>(second));
    else if (name == "handset" && NextNumber(words, first))
        hub.Handset(first != 0);
    else if (name == "text" && NextNumber(words, first) && NextNumber(words, second) && (words >> text))
        hub.Text(static_cast<int32_t>(first), static_cast<int32_t>(second), text.c_str());
    else if (name == "show" && (words >> text) && (words >> other))
        hub.ShowChange(text.c_str(), other.c_str());
    else if (name == "key" && NextNumber(words, first))
        hub.DialKey(static_cast<char>(first));
    else
        return false;
    return true;
}

bool Answer(CPeerHub& hub, const std::string& command) {
    std::istringstream words(command);
    std::string name;
    words >> name;
    std::string answer;
    // Everything but attach and requests works on the director that attach makes.
    if (name != "attach" && name != "requests" && !Peer(hub).IsAttached()) {
        // Before attach, every command but attach and requests gets this answer and true rather
        // than false, even an unknown or empty one.
        std::cout << "not attached" << std::endl;
        return true;
    }
    if (!Act(Peer(hub), name, words, answer))
        return false;
    // std::endl flushes, so the test reading the pipe sees the line at once.
    std::cout << answer << std::endl;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    PeerProgram program;
    program.name = "dirpeer";
    program.help = kHelp;
    program.makeHub = [](const PeerOptions& options) { return std::make_unique<CDirPeerHub>(options); };
    // dirpeer has no options of its own and reports just "ready".
    program.readyLine = [](CPeerHub&) { return std::string("ready"); };
    program.answer = Answer;
    return RunPeerProgram(argc, argv, program);
}
