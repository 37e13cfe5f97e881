// Tests of the audio endpoint address and its range checks.
#include "objects/interfaces/NodeAddress.h"
#include "testing/CaseNames.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// The cleared state that a fresh address and every refused Set must show: host kNone, device and
// channel -1, and IsSet false.
void ExpectInvalid(const NodeAddress& address) {
    EXPECT_EQ(address.GetHost().GetValue(), HostId::kNone);
    EXPECT_EQ(address.GetDevice(), -1);
    EXPECT_EQ(address.GetChannel(), -1);
    EXPECT_FALSE(address.IsSet());
}

TEST(NodeAddressTest, FreshAddressIsInvalid) { ExpectInvalid(NodeAddress()); }

struct SetCase {
    int32_t device;
    int32_t channel;
    bool accepted;
};

void PrintTo(const SetCase& c, std::ostream* out) { *out << "device " << c.device << " channel " << c.channel; }

class NodeAddressSetTest : public ::testing::TestWithParam<SetCase> {};

TEST_P(NodeAddressSetTest, StoresInRangeAddressesAndInvalidatesTheRest) {
    const SetCase& c = GetParam();
    NodeAddress address;
    // Starts from a valid address, so a refused Set is shown to wipe an earlier value rather than
    // just leave a fresh address untouched.
    ASSERT_TRUE(address.Set(7, 3, 4));
    // The host 0x0A000002 is stored as given, and GetHost returns that same number.
    EXPECT_EQ(address.Set(0x0A000002, c.device, c.channel), c.accepted);
    if (!c.accepted) {
        ExpectInvalid(address);
        return;
    }
    EXPECT_EQ(address.GetHost().GetValue(), 0x0A000002u);
    EXPECT_EQ(address.GetDevice(), c.device);
    EXPECT_EQ(address.GetChannel(), c.channel);
    EXPECT_TRUE(address.IsSet());
}

// Each case sits on an edge. Device 72 is taken and 73 refused. Device 252 is refused, while 253
// and 254 are taken, and 255 is refused. Channel 29 is taken and 30 refused. A negative device or
// channel is always refused.
INSTANTIATE_TEST_SUITE_P(Ranges, NodeAddressSetTest,
                         ::testing::Values(SetCase{0, 0, true}, SetCase{72, 29, true}, SetCase{73, 0, false},
                                           SetCase{252, 0, false}, SetCase{253, 0, true}, SetCase{254, 29, true},
                                           SetCase{255, 0, false}, SetCase{-1, 0, false}, SetCase{5, 30, false},
                                           SetCase{5, -1, false}),
                         [](const auto& info) {
                             // Gives each case a readable name built from its device and channel;
                             // the index passed along with it tells apart two cases that print
                             // alike.
                             return testing_support::CaseName(
                                 info.index, "device " + std::to_string(info.param.device) + " channel " +
                                                 std::to_string(info.param.channel));
                         });

// Each false check changes just one of the three parts, so Matches is shown to compare host,
// device and channel all together.
TEST(NodeAddressTest, MatchesNeedsHostDeviceAndChannel) {
    NodeAddress address;
    ASSERT_TRUE(address.Set(9, 12, 3));
    EXPECT_TRUE(address.Matches(9, 12, 3));
    EXPECT_FALSE(address.Matches(8, 12, 3));
    EXPECT_FALSE(address.Matches(9, 11, 3));
    EXPECT_FALSE(address.Matches(9, 12, 4));
}

TEST(NodeAddressTest, CopiesKeepAllThreeParts) {
    NodeAddress address;
    ASSERT_TRUE(address.Set(9, 254, 2));
    NodeAddress copy;
    // Uses a device from the upper accepted range and copies through GetNodeAddress and
    // assignment, to show that nothing is narrowed along the way.
    copy = address.GetNodeAddress();
    EXPECT_TRUE(copy.Matches(9, 254, 2));
}

}  // namespace
