// The bulk call generator: test calls placed on the board lines to a list of
// test numbers from "simcall.txt", hung up on busy or when they take too long.
//
// Threading: runs on the board manager's "SimulateNetwork" thread; it calls
// the lines' operations as the phone-line layer does.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CNetCardMgr;

// What "simcall.txt" sets.
struct SimCallSettings {
    std::int32_t outgoingLines = 12;   // lines per port to use, 0 to 32
    std::vector<std::string> numbers;  // test numbers, at most 100 of at most 10 characters
};

// The compiled defaults: 12 lines per port and six test numbers.
SimCallSettings DefaultSimCallSettings();

enum class SimCallFile : std::uint8_t { kMissing, kInvalid, kRead };

// Reads the file at path (a path of this system): the line count, the number
// count and that many numbers, each separated by white space. A missing or
// invalid file leaves the defaults in *settings.
SimCallFile ReadSimCallFile(const std::string& path, SimCallSettings* settings);

class CBulkCallGenerator {
public:
    // A call that stays unanswered for more rounds than this is hung up.
    static constexpr std::int32_t kMaxRounds = 50;
    // The calling number of every test call.
    static constexpr const char* kCallingNumber = "1234567";

    explicit CBulkCallGenerator(SimCallSettings settings) : m_settings(std::move(settings)) {}

    // Reads "\simcall.txt" of the data root with the traces of each outcome.
    static SimCallSettings LoadSettings();

    // One pass over every enabled board's ports and lines. pause(ms) waits
    // between lines and answers false when the generator must stop, which
    // ends the pass; the result is false then.
    bool RunRound(CNetCardMgr& manager, const std::function<bool(std::uint32_t)>& pause);

    std::size_t GetNextNumberIndex() const { return m_next; }

private:
    SimCallSettings m_settings;
    std::array<std::int32_t, 32> m_rounds{};  // per line index, shared by all ports
    std::size_t m_next = 0;
};
