// LogFlood: what the tests of a flood of refused input share: the flood of connections, and the
// measure of the log it left (the lines of the refusal, and the bytes of all lines).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// Connections that are held silent from `from` to `port` on 127.0.0.1, `holders` at a time, each
// reopened as soon as it closes, until 500 have been opened (true) or ten seconds have passed.
[[nodiscard]] bool FloodWithConnections(uint32_t from, uint16_t port, size_t holders);

struct LogMeasure {
    int containing = 0;  // lines that contain the text asked for
    size_t bytes = 0;    // of all lines
};
LogMeasure MeasureLog(const std::vector<std::string>& lines, const std::string& text);

}  // namespace testing_support
