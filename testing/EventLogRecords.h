// Reading back the event log that a test's child process wrote.
#pragma once

#include "platform/EventLog.h"

#include <filesystem>
#include <vector>

namespace testing_support {

// Every record in the event log at `path`, in order; a line that is not a record fails the
// current test and is skipped. No file gives no records.
std::vector<platform::EventRecord> ReadEventRecords(const std::filesystem::path& path);

}  // namespace testing_support
