// The bulk call generator and its test number file.
#include "NetAccess/BulkCallGenerator.h"

#include "NetAccess/NetCardMgr.h"
#include "foundation/Trace.h"
#include "platform/Paths.h"

#include <charconv>
#include <fstream>
#include <sstream>

TRACE_MODULE_OF(trace_modules::kNetTraceStuff);

namespace st = net_line_state;

namespace {

// Hangs the line up; a line that refuses is traced.
void HangUp(CNetLine& line, std::int32_t index) {
    // A refusal to hang up is only traced; the caller carries on, and any round counter reset that
    // follows still happens.
    if (line.disconnect() != kLineDone)
        TRACE_INFO("Bulk Call Generator: line %d refused to hang up", index);
}

// kMaxOutgoingLines caps the file's line count at 32, which keeps RunRound's line index inside the
// 32 entries of m_rounds. kMaxPortLines bounds the line count a port reports. kLinePauseMs is the
// wait handed to pause.
constexpr std::int32_t kMaxOutgoingLines = 32;
constexpr std::int32_t kMaxNumbers = 100;
constexpr std::size_t kMaxNumberLength = 10;
constexpr std::int32_t kMaxPortLines = 30;
constexpr std::uint32_t kLinePauseMs = 25;
// Larger files are not test number lists.
constexpr std::streamsize kMaxFileSize = 64 * 1024;

// Reads one white-space separated word and parses all of it as a decimal integer. Trailing
// characters ("12x"), an overflowing value, a negative value or one above limit all fail. For
// example, "33" with limit 32 returns false.
bool ReadCount(std::istream& words, std::int32_t limit, std::int32_t* value) {
    std::string word;
    if (!(words >> word))
        return false;
    const char* end = word.data() + word.size();
    const auto [stop, failure] = std::from_chars(word.data(), end, *value);
    return failure == std::errc() && stop == end && *value >= 0 && *value <= limit;
}

}  // namespace

SimCallSettings DefaultSimCallSettings() {
    SimCallSettings settings;
    settings.numbers = {"5550101", "5550102", "5550103", "5550104", "5550105", "5550106"};
    return settings;
}

SimCallFile ReadSimCallFile(const std::string& path, SimCallSettings* settings) {
    *settings = DefaultSimCallSettings();
    std::ifstream file(path);
    if (!file)
        return SimCallFile::kMissing;
    // Up to one byte more than the limit is read. If that extra byte arrives, the file is rejected
    // rather than parsed truncated.
    std::string text(static_cast<std::size_t>(kMaxFileSize) + 1, '\0');
    file.read(text.data(), kMaxFileSize + 1);
    if (file.gcount() > kMaxFileSize)
        return SimCallFile::kInvalid;
    text.resize(static_cast<std::size_t>(file.gcount()));
    std::istringstream words(text);
    SimCallSettings read;
    std::int32_t count = 0;
    // The line count comes first, then the number count. For example, "4 2 5550101 5550102" gives
    // 4 lines and two numbers. A count of 0 is accepted and leaves the list empty. Words after the
    // last counted number are ignored.
    if (!ReadCount(words, kMaxOutgoingLines, &read.outgoingLines) || !ReadCount(words, kMaxNumbers, &count))
        return SimCallFile::kInvalid;
    for (std::int32_t i = 0; i < count; ++i) {
        std::string number;
        if (!(words >> number) || number.size() > kMaxNumberLength)
            return SimCallFile::kInvalid;
        read.numbers.push_back(number);
    }
    *settings = read;
    return SimCallFile::kRead;
}

SimCallSettings CBulkCallGenerator::LoadSettings() {
    SimCallSettings settings;
    // The fixed path is mapped to this system's form before it is opened.
    switch (ReadSimCallFile(platform::MapWindowsPath("C:\\simcall.txt"), &settings)) {
    case SimCallFile::kMissing:
        TRACE_INFO("No simcall.txt file, using compiled defaults..\n");
        break;
    case SimCallFile::kInvalid:
        TRACE_INFO("Invalid syntax in SimCall.txt, using compiled defaults..\n");
        break;
    case SimCallFile::kRead:
        TRACE_INFO("Read simulated network numbers from SimCall.txt: \n");
        TRACE_INFO("num_sim_outgoing_lines = %d\n", settings.outgoingLines);
        TRACE_INFO("num_sim_outgoing_phnum = %zu\n", settings.numbers.size());
        for (std::size_t i = 0; i < settings.numbers.size(); ++i)
            TRACE_INFO("#%2zu = %s\n", i, settings.numbers[i].c_str());
        break;
    }
    return settings;
}

bool CBulkCallGenerator::RunRound(CNetCardMgr& manager, const std::function<bool(std::uint32_t)>& pause) {
    for (std::uint32_t b = 0; b < manager.GetBoardCount(); ++b) {
        CNetBoards* board = manager.GetBoard(b);
        if (board == nullptr || !board->IsEnabled())
            continue;
        // Each board is asked for two port slots, 0 and 1; a missing port is skipped.
        for (std::int32_t slot = 0; slot < 2; ++slot) {
            CNetIsdnCard* port = board->GetPort(slot);
            if (port == nullptr)
                continue;
            const std::int32_t lines = port->GetLineCount();
            if (lines < 0 || lines > kMaxPortLines) {
                TRACE_INFO("Illegal number of lines for board,port = %u,%d\n", b, slot);
                continue;
            }
            // A port whose D-channel is down ends this board's port loop with break, so slot 1 is
            // not visited when slot 0 is down.
            if (!port->IsDChannelUp())
                break;
            // Only the first outgoingLines line indexes of each port are used; the port's own line
            // count is only range-checked.
            for (std::int32_t i = 0; i < m_settings.outgoingLines; ++i) {
                CNetPHTline* line = port->GetLine(i);
                if (line == nullptr)
                    continue;
                // The pause comes before each line is handled; a false answer ends the pass
                // immediately.
                if (!pause(kLinePauseMs))
                    return false;
                switch (line->GetLineState()) {
                case st::kIdle: {
                    // With no test numbers there is nothing to call.
                    if (m_settings.numbers.empty())
                        break;
                    // m_next rotates through the numbers across all boards and ports. For example,
                    // with six numbers it wraps from index 5 to 0.
                    const std::string& number = m_settings.numbers[m_next];
                    TRACE_INFO("Bulk Call Generator calling phone number -> %s", number.c_str());
                    if (line->call(number.c_str(), kCallingNumber) != kLineDone)
                        TRACE_INFO("Bulk Call Generator: line %d refused the call to %s", i, number.c_str());
                    // The counter is reset at each new call, so unanswered rounds are counted from
                    // zero.
                    m_rounds[i] = 0;
                    m_next = (m_next + 1) % m_settings.numbers.size();
                    if (!pause(kLinePauseMs))
                        return false;
                    break;
                }
                // A busy far end is hung up at once. Its counter is left alone; the next call from
                // the idle state resets it.
                case st::kFarEndBusy:
                    TRACE_INFO("Bulk Call Generator: Far end busy, hanging up line %d", i);
                    HangUp(*line, i);
                    break;
                case st::kConnected:
                    break;
                default:
                    if (++m_rounds[i] > kMaxRounds) {
                        HangUp(*line, i);
                        TRACE_INFO("Bulk Call Generator: Duration exceeded: hanging up line %d", i);
                        m_rounds[i] = 0;
                    }
                    break;
                }
            }
        }
    }
    return true;
}
