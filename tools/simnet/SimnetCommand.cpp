// The simnet program's arguments, control port and control channel.
#include "tools/simnet/SimnetCommand.h"

#include "platform/Socket.h"
#include "platform/boards/SimBoardConfig.h"

#include <charconv>
#include <map>
#include <ostream>
#include <set>

namespace simnet {

// Run's exit codes match the numbers listed at the end of this text.
const char* const kUsage =
    "usage: simnet [--control PORT] COMMAND [OPTIONS]\n"
    "Drives the simulated telephone network at the far end of the hub's boards.\n"
    "\n"
    "commands:\n"
    "  ring --port P --called DIGITS [--calling DIGITS]   offer an incoming call\n"
    "  answer --port P                                    answer a call the hub placed\n"
    "  busy --port P                                      refuse a call the hub placed as busy\n"
    "  clear --port P [--cause N]                         clear a call (cause 16 by default)\n"
    "  alarm --port P --red|--blue|--yellow|--send-yellow|--none\n"
    "                                                     raise alarms on the span, or clear them\n"
    "  dchannel --port P --state 0|1|2 [--l2error N]      report the D-channel down, establishing or up\n"
    "  status                                             show the spans and every call the far end sees\n"
    "\n"
    "options of the call commands:\n"
    "  --board B      the board (0 by default)\n"
    "  --bchan N      the B-channel; or --line L, the hub's line index on the port\n"
    "                 (without either the far end picks the first fitting channel)\n"
    "  --control PORT the far end's control port on 127.0.0.1 (default: control-port\n"
    "                 in $TOVRA_ROOT/simboards.conf)\n"
    "\n"
    "Prints the far end's answer; exits 0 when it did it, 1 when it refused,\n"
    "2 for a bad command line and 3 when the far end cannot be reached.\n";

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;
// How long each wait for more reply data may last.
constexpr int kTimeoutMs = 5000;

// The value options each command takes, by option name and the control command's argument name.
const std::map<std::string, std::set<std::string>> kCommandOptions = {
    {"ring", {"board", "port", "bchan", "line", "called", "calling"}},
    {"answer", {"board", "port", "bchan", "line"}},
    {"busy", {"board", "port", "bchan", "line"}},
    {"clear", {"board", "port", "bchan", "line", "cause"}},
    {"alarm", {"board", "port"}},
    {"dchannel", {"board", "port", "state", "l2error"}},
    {"status", {}},
};
// Flags without a value, accepted only after the alarm command and joined with commas.
const std::set<std::string> kAlarmFlags = {"red", "blue", "yellow", "send-yellow", "none"};

// Rejects empty text and any byte at or below space, '=' or above '~', because each value becomes
// a NAME=VALUE word split by spaces. Bytes of 0x80 and above are refused whether char is signed
// (negative, so at or below ' ') or unsigned (above '~').
bool IsPlainValue(const std::string& value) {
    if (value.empty())
        return false;
    for (const char c : value) {
        if (c <= ' ' || c == '=' || c > '~')
            return false;
    }
    return true;
}

// from_chars takes no sign or leading space, the whole text must be digits, and 0 and values above
// 65535 are refused. A number too large for 32 bits fails as out of range.
bool ParsePort(const std::string& text, std::uint16_t* port) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, value);
    if (failure != std::errc() || stop != end || value == 0 || value > 65535)
        return false;
    *port = static_cast<std::uint16_t>(value);
    return true;
}

// Whether the option is --control or one of the command's own.
bool IsKnownOption(const std::string& verb, const std::string& argument, std::string* error) {
    const std::string name = argument.substr(2);
    // Until a command word is read only --control is known, so command options must come after the
    // command; at() finds the verb because an unknown one has already failed in TakeVerb.
    if (name == "control" || (!verb.empty() && kCommandOptions.at(verb).count(name) != 0))
        return true;
    *error = "unknown option '" + argument + "'" + (verb.empty() ? "" : " for " + verb);
    return false;
}

// One option with its value: --control sets the control port, the command's own options become
// NAME=VALUE words of the control command.
bool TakeValueOption(const std::string& argument, const std::string& value, Invocation* invocation, std::string* words,
                     std::string* error) {
    const std::string name = argument.substr(2);
    if (name == "control") {
        if (ParsePort(value, &invocation->control))
            return true;
        *error = "--control needs a port from 1 to 65535";
        return false;
    }
    if (!IsPlainValue(value)) {
        *error = "option '" + argument + "' needs a value without spaces";
        return false;
    }
    *words += " " + name + "=" + value;
    return true;
}

// The command word; there is one, and it is known.
bool TakeVerb(const std::string& argument, std::string* verb, std::string* error) {
    // A second bare word is refused.
    if (!verb->empty()) {
        *error = "unexpected argument '" + argument + "'";
        return false;
    }
    *verb = argument;
    if (kCommandOptions.count(*verb) != 0)
        return true;
    *error = "unknown command '" + *verb + "'";
    return false;
}

}  // namespace

// Any argument not starting with "--", except -h, is the command word. --help returns at once, but
// errors in arguments before it are reported first.
bool ParseArguments(const std::vector<std::string>& arguments, Invocation* invocation, std::string* error) {
    std::string verb;
    std::string words;
    std::string alarms;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            invocation->help = true;
            return true;
        }
        if (argument.rfind("--", 0) != 0) {
            if (!TakeVerb(argument, &verb, error))
                return false;
            continue;
        }
        const std::string name = argument.substr(2);
        if (verb == "alarm" && kAlarmFlags.count(name) != 0) {
            alarms += (alarms.empty() ? "" : ",") + name;
            continue;
        }
        if (!IsKnownOption(verb, argument, error))
            return false;
        // The value is the next argument as it is, even if it begins with "--".
        if (i + 1 >= arguments.size()) {
            *error = "option '" + argument + "' needs a value";
            return false;
        }
        if (!TakeValueOption(argument, arguments[++i], invocation, &words, error))
            return false;
    }
    if (verb.empty()) {
        *error = "no command given";
        return false;
    }
    if (verb == "alarm") {
        // --none cannot join other flags: "--none --red" gives "none,red", which is refused.
        if (alarms.empty() || (alarms.find("none") != std::string::npos && alarms != "none")) {
            *error = "alarm needs --none or one or more of --red, --blue, --yellow, --send-yellow";
            return false;
        }
        words += " alarms=" + alarms;
    }
    // For example ring --port 1 --called 123 becomes "ring port=1 called=123"; --control never
    // enters the command.
    invocation->command = verb + words;
    return true;
}

// An explicit --control wins; otherwise the port comes from the config file. A return of 0 always
// comes with an error set.
std::uint16_t ControlPort(const Invocation& invocation, std::string* error) {
    if (invocation.control != 0)
        return invocation.control;
    platform::SimNetworkConfig config;
    std::string reason;
    if (!platform::LoadSimNetworkConfig(&config, &reason)) {
        *error = reason;
        return 0;
    }
    if (config.controlPort == 0)
        *error = "no control port: give --control PORT or set control-port in " + platform::SimBoardConfigPath();
    return config.controlPort;
}

// Opens one connection per command and sends the command as one line. It reads until the far end
// closes, a receive fails, or no data arrives within kTimeoutMs (any result of WaitReadable other
// than 1).
bool SendCommand(std::uint16_t port, const std::string& command, std::string* reply, std::string* error) {
    const platform::SocketHandle socket = platform::OpenSocket(platform::SocketKind::Stream);
    if (socket == platform::kInvalidSocket) {
        *error = "cannot open a socket";
        return false;
    }
    const std::string line = command + "\n";
    bool sent = platform::ConnectSocket(socket, platform::MakeSockAddrIn(kLoopback, port)) == 0;
    // A partial send counts as not sent.
    sent = sent && platform::SendBytes(socket, line.data(), line.size()) == static_cast<int>(line.size());
    if (!sent) {
        *error = "cannot reach the far end on 127.0.0.1:" + std::to_string(port) + " (is the hub running?)";
        platform::CloseSocket(socket);
        return false;
    }
    char buffer[1024];
    while (platform::WaitReadable(socket, kTimeoutMs) == 1) {
        const int count = platform::ReceiveBytes(socket, buffer, sizeof buffer);
        if (count <= 0)
            break;
        reply->append(buffer, static_cast<std::size_t>(count));
    }
    platform::CloseSocket(socket);
    // A connection that answers nothing is a failure, even though the send succeeded.
    if (reply->empty()) {
        *error = "the far end gave no answer";
        return false;
    }
    return true;
}

// Exits, in order: bad arguments (usage on err), help (usage on out), no control port, unreachable
// far end, a reply starting "error: " (printed on err as received, with its own line end), and
// otherwise the reply on out.
int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    Invocation invocation;
    std::string error;
    if (!ParseArguments(arguments, &invocation, &error)) {
        err << "simnet: " << error << "\n" << kUsage;
        return kExitUsage;
    }
    if (invocation.help) {
        out << kUsage;
        return kExitOk;
    }
    const std::uint16_t port = ControlPort(invocation, &error);
    if (port == 0) {
        err << "simnet: " << error << "\n";
        return kExitUsage;
    }
    std::string reply;
    if (!SendCommand(port, invocation.command, &reply, &error)) {
        err << "simnet: " << error << "\n";
        return kExitNoConnection;
    }
    if (reply.rfind("error: ", 0) == 0) {
        err << "simnet: " << reply;
        return kExitRefused;
    }
    out << reply;
    return kExitOk;
}

}  // namespace simnet
