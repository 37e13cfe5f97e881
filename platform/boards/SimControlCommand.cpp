// Parsing and running the far end's control commands.
#include "platform/boards/SimControlCommand.h"

#include "platform/boards/SimNetwork.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <sstream>

namespace platform {

namespace {

using Arguments = std::map<std::string, std::string>;

// Follows the same rules as the board settings' number parser: whole text, digits only, no
// overflow, not empty.
bool ParseNumber(const std::string& text, std::uint32_t* value) {
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, *value);
    return failure == std::errc() && stop == end && !text.empty();
}

// Accepts digits, '*' and '#'; an empty text passes, so callers that need digits check for empty
// separately.
bool IsDigits(const std::string& text) {
    for (const char c : text) {
        if ((c < '0' || c > '9') && c != '*' && c != '#')
            return false;
    }
    return true;
}

// Holds references to the network and the parsed arguments, so it lives only for the one Run call
// that creates it.
class Command {
public:
    Command(SimNetwork& network, const Arguments& arguments) : m_network(network), m_arguments(arguments) {}

    // Reads an optional number argument; false with *error when it is not one.
    bool Number(const char* name, std::uint32_t fallback, std::uint32_t limit, std::uint32_t* value,
                std::string* error) const {
        // *value is set to the fallback first, so a missing argument succeeds with the fallback;
        // the limit is inclusive.
        const auto found = m_arguments.find(name);
        *value = fallback;
        if (found == m_arguments.end())
            return true;
        if (ParseNumber(found->second, value) && *value <= limit)
            return true;
        *error = std::string(name) + " must be a number from 0 to " + std::to_string(limit);
        return false;
    }

    std::string Text(const char* name) const {
        const auto found = m_arguments.find(name);
        return found == m_arguments.end() ? std::string() : found->second;
    }

    // Board, port and channel (bchan, or line mapped to its bchan).
    bool Channel(std::uint32_t* board, std::uint32_t* port, std::uint32_t* bchan, std::string* error) const {
        // The fallback 0xFFFF is above the limit of 31, so no given line can equal it; it only
        // marks a missing line.
        std::uint32_t line = 0;
        if (!Number("board", 0, 3, board, error) || !Number("port", 0, 1, port, error) ||
            !Number("bchan", 0, 31, bchan, error) || !Number("line", 0xFFFF, 31, &line, error))
            return false;
        // Without a line, bchan stays as given, and it is 0 when it was left out.
        if (line == 0xFFFF)
            return true;
        // Because a missing bchan reads as 0, "bchan=0 line=2" is accepted as if only line were
        // given.
        if (*bchan != 0) {
            *error = "give bchan or line, not both";
            return false;
        }
        // Searching the listed ports first checks that the board and port exist before BoardConfig
        // is asked about them. A T1 PRI line of 23 finds the port but maps to 0, so the search
        // ends in the error.
        for (const SimPortView& view : m_network.Ports()) {
            if (view.board != *board || view.port != *port)
                continue;
            *bchan = SimLineToBchan(BoardType(*board), Circuit(*board), line);
            if (*bchan != 0)
                return true;
        }
        *error = "no line " + std::to_string(line) + " on board " + std::to_string(*board) + " port " +
                 std::to_string(*port);
        return false;
    }

    SimBoardType BoardType(std::uint32_t board) const { return m_network.BoardConfig(board).type; }
    SimCircuit Circuit(std::uint32_t board) const { return m_network.BoardConfig(board).circuit; }

private:
    SimNetwork& m_network;
    const Arguments& m_arguments;
};

// bchan is reported after the network call, which can fill in the channel it picked when none was
// given.
std::string Ok(std::uint32_t board, std::uint32_t port, std::uint32_t bchan) {
    return "ok board=" + std::to_string(board) + " port=" + std::to_string(port) + " bchan=" + std::to_string(bchan) +
           "\n";
}

std::string Error(const std::string& text) { return "error: " + text + "\n"; }

// Port lines come first, then one indented line per channel. std::dec is restored after the hex
// alarms so that later numbers print in decimal.
std::string Status(SimNetwork& network) {
    std::ostringstream out;
    const std::vector<SimPortView> ports = network.Ports();
    if (ports.empty())
        out << "no boards\n";
    for (const SimPortView& port : ports) {
        const SimBoardConfig config = network.BoardConfig(port.board);
        out << "board " << port.board << " " << SimBoardTypeName(config.type) << " " << SimCircuitName(config.circuit)
            << " port " << port.port << ": link " << (port.linkUp ? "up" : "down") << ", alarms 0x" << std::hex
            << port.alarms << std::dec << ", D-channel " << static_cast<int>(port.dChannel) << ", "
            << port.channelsInService << " CAS channels in service\n";
    }
    for (const SimChannelView& channel : network.Channels()) {
        out << "  board " << channel.board << " port " << channel.port << " bchan " << channel.bchan << ": "
            << SimCallStateName(channel.state);
        // Call details are printed only for channels that are not idle, and the last cause only
        // when it is not negative.
        if (channel.state != SimCallState::kIdle)
            out << " called=" << channel.called << " calling=" << channel.calling << " callref=" << channel.callRef;
        if (channel.lastCause >= 0)
            out << " last-cause=" << channel.lastCause;
        out << "\n";
    }
    return out.str();
}

// "none" gives 0; otherwise the comma-separated names are OR-ed together. An empty text, an empty
// item as in "red,,blue", or an unknown name fails.
bool ParseAlarms(const std::string& text, std::uint32_t* alarms) {
    *alarms = 0;
    if (text == "none")
        return true;
    std::istringstream names(text);
    std::string name;
    while (std::getline(names, name, ',')) {
        if (name == "red")
            *alarms |= kSimAlarmRed;
        else if (name == "blue")
            *alarms |= kSimAlarmBlue;
        else if (name == "yellow")
            *alarms |= kSimAlarmReceiveYellow;
        else if (name == "send-yellow")
            *alarms |= kSimAlarmSendYellow;
        else
            return false;
    }
    // An empty or missing alarms argument ends up here with 0 and is rejected, so clearing the
    // alarms needs the word none.
    return *alarms != 0;
}

std::string Run(SimNetwork& network, const std::string& verb, const Arguments& arguments) {
    const Command command(network, arguments);
    std::string error;
    std::uint32_t board = 0;
    std::uint32_t port = 0;
    std::uint32_t bchan = 0;
    // status is checked before the channel arguments, so it ignores any arguments it is given.
    if (verb == "status")
        return Status(network);
    // Every other verb has its board, port and channel checked first, including alarm and
    // dchannel, which accept bchan and line but do not use them.
    if (!command.Channel(&board, &port, &bchan, &error))
        return Error(error);
    if (verb == "ring") {
        const std::string called = command.Text("called");
        const std::string calling = command.Text("calling");
        if (called.empty() || !IsDigits(called) || !IsDigits(calling))
            return Error("ring needs called=DIGITS and optionally calling=DIGITS");
        if (!network.Ring(board, port, &bchan, called, calling, false, &error))
            return Error(error);
        return Ok(board, port, bchan);
    }
    if (verb == "answer" || verb == "busy") {
        const bool done = verb == "answer" ? network.Answer(board, port, &bchan, &error)
                                           : network.Busy(board, port, &bchan, &error);
        return done ? Ok(board, port, bchan) : Error(error);
    }
    if (verb == "clear") {
        // The cause defaults to 16 and is limited to 127, so the cast to 8 bits never truncates.
        std::uint32_t cause = 16;
        if (!command.Number("cause", 16, 127, &cause, &error))
            return Error(error);
        if (!network.Clear(board, port, &bchan, static_cast<std::uint8_t>(cause), &error))
            return Error(error);
        return Ok(board, port, bchan);
    }
    if (verb == "alarm") {
        std::uint32_t alarms = 0;
        if (!ParseAlarms(command.Text("alarms"), &alarms))
            return Error("alarms must be none or a list of red, blue, yellow, send-yellow");
        if (!network.SetAlarms(board, port, alarms, &error))
            return Error(error);
        return "ok\n";
    }
    if (verb == "dchannel") {
        std::uint32_t state = 0;
        std::uint32_t layer2 = 0;
        // Number would supply the fallback 0 without complaint, so the presence of state is
        // checked separately to make it required; l2error stays optional with 0.
        if (arguments.count("state") == 0)
            return Error("dchannel needs state=0, 1 or 2");
        if (!command.Number("state", 0, 2, &state, &error) || !command.Number("l2error", 0, 255, &layer2, &error))
            return Error(error);
        if (!network.SetDChannel(board, port, static_cast<std::uint8_t>(state), static_cast<std::uint8_t>(layer2),
                                 &error))
            return Error(error);
        return "ok\n";
    }
    return Error("unknown command '" + verb + "'");
}

}  // namespace

std::string ExecuteSimCommand(SimNetwork& network, std::string_view line) {
    // The length check covers the whole line before it is split; the control server also strips
    // its line break first.
    if (line.size() > kMaxSimCommandLength)
        return Error("command longer than 512 characters");
    std::istringstream words{std::string(line)};
    std::string verb;
    if (!(words >> verb))
        return Error("empty command");
    Arguments arguments;
    std::string word;
    // Words are split at whitespace, so a value can never contain a space; "called=" gives an
    // empty value.
    while (words >> word) {
        const std::size_t equals = word.find('=');
        // Rejects a word with no '=' and one that starts with '=' such as "=5", which would have
        // an empty name.
        if (equals == std::string::npos || equals == 0) {
            return Error("arguments are name=value, not '" + word + "'");
        }
        const std::string name = word.substr(0, equals);
        static const char* const kKnown[] = {"board",   "port",  "bchan",  "line",  "called",
                                             "calling", "cause", "alarms", "state", "l2error"};
        // Only these names are accepted, so a misspelled argument is an error rather than being
        // ignored.
        if (std::find(std::begin(kKnown), std::end(kKnown), name) == std::end(kKnown))
            return Error("unknown argument '" + name + "'");
        // emplace fails on a name already present, so a repeated argument such as "board=1
        // board=2" is rejected instead of one value winning.
        if (!arguments.emplace(name, word.substr(equals + 1)).second)
            return Error("argument '" + name + "' given twice");
    }
    return Run(network, verb, arguments);
}

}  // namespace platform
