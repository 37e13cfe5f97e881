// Reading back the event log line by line.
#include "testing/EventLogRecords.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

namespace testing_support {

// Returns an empty vector for a missing file, since the failed stream makes the first getline stop
// the loop.
std::vector<platform::EventRecord> ReadEventRecords(const std::filesystem::path& path) {
    std::vector<platform::EventRecord> records;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::optional<platform::EventRecord> record = platform::ParseEventRecord(line);
        // A bad line fails the test and is shown in the message, but reading goes on, so the
        // records around it are still returned.
        EXPECT_TRUE(record.has_value()) << line;
        if (record)
            records.push_back(*record);
    }
    return records;
}

}  // namespace testing_support
