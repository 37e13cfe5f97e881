// The simulated boards' settings file.
#include "platform/boards/SimBoardConfig.h"

#include "platform/Paths.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

// Accepts only plain decimal digits filling the whole text: "2x", "", "-1" and values above
// 4294967295 fail.
bool ParseUnsigned(std::string_view text, std::uint32_t* value) {
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, *value);
    return failure == std::errc() && stop == end && !text.empty();
}

// The first word must be the board type; after it come name=value words in any order, each checked
// as it is read.
bool ParseBoard(std::istringstream& words, SimBoardConfig* board, std::string* reason) {
    std::string word;
    words >> word;
    if (word == "T1")
        board->type = SimBoardType::kT1;
    else if (word == "E1")
        board->type = SimBoardType::kE1;
    else if (word == "BRI")
        board->type = SimBoardType::kBasicRate;
    else {
        *reason = "board type must be T1, E1 or BRI";
        return false;
    }
    // The circuit defaults from the type before the settings are read, so a later circuit=
    // overrides it: "board BRI" gets BRI, "board E1" gets PRI.
    board->circuit = board->type == SimBoardType::kBasicRate ? SimCircuit::kBri : SimCircuit::kPri;
    while (words >> word) {
        const std::size_t equals = word.find('=');
        const std::string name = word.substr(0, equals);
        // A word without '=' takes the whole word as its name and an empty value, so a bare
        // "ports" fails the number check.
        const std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
        if (name == "ports") {
            if (!ParseUnsigned(value, &board->ports) || board->ports < 1 || board->ports > 2) {
                *reason = "ports must be 1 or 2";
                return false;
            }
        } else if (name == "circuit") {
            if (value == "RBS")
                board->circuit = SimCircuit::kRbs;
            else if (value == "PRI")
                board->circuit = SimCircuit::kPri;
            else if (value == "BRI")
                board->circuit = SimCircuit::kBri;
            else {
                *reason = "circuit must be RBS, PRI or BRI";
                return false;
            }
        } else if (name == "revision") {
            // The revision runs to the end of the line.
            std::string rest;
            // getline takes the rest of the line, including its spaces, so "revision=NA-PRI-T1
            // 4.20" gives "NA-PRI-T1 4.20". Any settings after revision become part of its text.
            std::getline(words, rest);
            board->revision = value + rest;
            if (board->revision.size() > 79) {
                *reason = "revision longer than 79 characters";
                return false;
            }
            // Returning here is required, because getline has used up the words and nothing is
            // left to parse.
            return true;
        } else {
            *reason = "unknown board setting '" + name + "'";
            return false;
        }
    }
    return true;
}

bool ParseLine(const std::string& line, SimNetworkConfig* config, std::string* reason) {
    // Everything from the first '#' is dropped, and a blank or comment-only line yields no keyword
    // and is accepted.
    std::istringstream words(line.substr(0, line.find('#')));
    std::string keyword;
    if (!(words >> keyword))
        return true;
    std::string value;
    if (keyword == "board") {
        // The limit is checked before the line is parsed, so a fifth board line fails even when it
        // is valid itself.
        if (config->boards.size() >= kMaxSimBoards) {
            *reason = "more than 4 boards";
            return false;
        }
        SimBoardConfig board;
        if (!ParseBoard(words, &board, reason))
            return false;
        // The board is added only after it parses completely, so a rejected line adds nothing.
        config->boards.push_back(board);
        return true;
    }
    std::uint32_t number = 0;
    // Requires exactly one number: "read-timeout-ms 500 x" fails because the third read succeeds.
    if (!(words >> value) || !ParseUnsigned(value, &number) || (words >> value)) {
        *reason = "'" + keyword + "' needs one number";
        return false;
    }
    if (keyword == "control-port") {
        if (number > 65535) {
            *reason = "control-port must be 0 to 65535";
            return false;
        }
        config->controlPort = static_cast<std::uint16_t>(number);
        return true;
    }
    if (keyword == "read-timeout-ms") {
        if (number == 0 || number > 60000) {
            *reason = "read-timeout-ms must be 1 to 60000";
            return false;
        }
        config->readTimeoutMs = number;
        return true;
    }
    *reason = "unknown setting '" + keyword + "'";
    return false;
}

}  // namespace

std::string SimBoardConfigPath() { return DataRoot() + "/simboards.conf"; }

// The config is reset both at the start and on error, so a caller never sees boards from an
// earlier parse or from a part of a failed one.
bool ParseSimNetworkConfig(std::string_view text, SimNetworkConfig* config, std::string* error) {
    *config = SimNetworkConfig();
    std::istringstream lines{std::string(text)};
    std::string line;
    // Line numbers start at 1 and count blank and comment lines, so they match the line in the
    // file.
    for (int number = 1; std::getline(lines, line); ++number) {
        std::string reason;
        if (!ParseLine(line, config, &reason)) {
            *error = "line " + std::to_string(number) + ": " + reason;
            *config = SimNetworkConfig();
            return false;
        }
    }
    return true;
}

bool LoadSimNetworkConfig(SimNetworkConfig* config, std::string* error) {
    *config = SimNetworkConfig();
    std::ifstream file(SimBoardConfigPath());
    // Any failure to open the file is treated like a missing file and gives success with no
    // boards.
    if (!file)
        return true;
    std::stringstream text;
    text << file.rdbuf();
    if (ParseSimNetworkConfig(text.str(), config, error))
        return true;
    *error = SimBoardConfigPath() + ", " + *error;
    return false;
}

std::uint32_t SimChannelCount(SimBoardType type) {
    switch (type) {
    case SimBoardType::kT1:
        return 24;
    case SimBoardType::kE1:
        return 31;
    case SimBoardType::kBasicRate:
        return 2;
    }
    // Reached only for a value outside the enum, which then has no channels.
    return 0;
}

bool IsSimCallChannel(SimBoardType type, std::uint32_t bchan) {
    if (bchan < 1 || bchan > SimChannelCount(type))
        return false;
    // bchan 0 or above the count is rejected; on E1, timeslot 16 is also rejected, so E1 has 30
    // call channels out of 31.
    return !(type == SimBoardType::kE1 && bchan == 16);
}

std::uint32_t SimLineToBchan(SimBoardType type, SimCircuit circuit, std::uint32_t line) {
    // The line count depends on type and circuit: T1 PRI 23, T1 RBS 24, E1 PRI or RBS 30. A
    // basic-rate board, or T1/E1 with the BRI circuit, has none, so it always gives 0.
    std::uint32_t lines = 0;
    if (type == SimBoardType::kT1)
        lines = circuit == SimCircuit::kPri ? 23 : circuit == SimCircuit::kRbs ? 24 : 0;
    else if (type == SimBoardType::kE1)
        lines = circuit == SimCircuit::kPri || circuit == SimCircuit::kRbs ? 30 : 0;
    if (line >= lines)
        return 0;
    return type == SimBoardType::kE1 && line >= 15 ? line + 2 : line + 1;
}

const char* SimBoardTypeName(SimBoardType type) {
    switch (type) {
    case SimBoardType::kT1:
        return "T1";
    case SimBoardType::kE1:
        return "E1";
    case SimBoardType::kBasicRate:
        return "BRI";
    }
    // Only values outside the enum print "?".
    return "?";
}

const char* SimCircuitName(SimCircuit circuit) {
    switch (circuit) {
    case SimCircuit::kRbs:
        return "RBS";
    case SimCircuit::kPri:
        return "PRI";
    case SimCircuit::kBri:
        return "BRI";
    }
    return "?";
}

}  // namespace platform
