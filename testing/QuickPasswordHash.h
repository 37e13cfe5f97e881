// Stored passwords for tests that are about something other than the password check.
#pragma once

#include <string>

namespace testing_support {

// The password's hash in the stored form that the password check reads, made at the least cost
// the hashing allows: a log-in against it costs microseconds instead of the tenth of a second
// (seconds, on a loaded machine) that a hub's own hash costs, so that a test of who is let in
// measures the service and not the machine's load.
std::string QuickPasswordHash(const char* password);

}  // namespace testing_support
