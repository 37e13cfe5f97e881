// The flood of connections and the measure of the log it left.
#include "testing/LogFlood.h"

#include "testing/PlaceHolders.h"

#include <chrono>

namespace testing_support {

bool FloodWithConnections(uint32_t from, uint16_t port, size_t holders) {
    const PlaceHolders flood(port, {from}, holders);
    return flood.AwaitOpened(500);
}

LogMeasure MeasureLog(const std::vector<std::string>& lines, const std::string& text) {
    LogMeasure measure;
    for (const std::string& line : lines) {
        measure.bytes += line.size();
        measure.containing += line.find(text) != std::string::npos ? 1 : 0;
    }
    return measure;
}

}  // namespace testing_support
