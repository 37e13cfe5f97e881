// OwnNetwork: a network namespace of its own for a test program whose hubs broadcast, so that it
// behaves the same on a machine with loopback only (an offline laptop, a sandboxed CI) as on one
// with a default route. The namespace has loopback up and one veth pair with an address and the
// default route, so a broadcast leaves without error; nothing reaches any other machine. It ends
// with the process. Needs root and the ip tool; where they are missing the program stays where it
// is and says why.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testing_support {

// Moves the calling thread, and every thread and program it starts afterwards, into a new network
// namespace laid out as above. Empty when done, else why it could not be.
std::string EnterOwnNetwork();

// Enters the namespace before the program's first test, on the main thread that runs the tests.
class OwnNetworkEnvironment final : public ::testing::Environment {
public:
    void SetUp() override;
};

}  // namespace testing_support
