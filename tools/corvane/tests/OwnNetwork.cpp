// Every test of this program runs in a network namespace of its own: the hubs it starts broadcast
// their advertisements, which needs a route that a machine with loopback only lacks.
#include "testing/OwnNetwork.h"

namespace {

[[maybe_unused]] ::testing::Environment* const g_ownNetwork = ::testing::AddGlobalTestEnvironment(
    new testing_support::OwnNetworkEnvironment);

}  // namespace
