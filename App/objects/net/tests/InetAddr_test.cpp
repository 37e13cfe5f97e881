// Tests of the address texts of CInetAddr and CSockAddr: ports, dotted quads,
// host names (through a fake lookup, so no resolver is asked) and formatting.
#include "objects/net/InetAddr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "objects/net/SockAddr.h"
#include "testing/CaseNames.h"

namespace {

// Knows "studio-hub" (this machine) and "desk7"; counts the lookups.
class FakeLookup final : public platform::HostLookup {
public:
    // The fixed name for this machine, which ResolveIPv4 maps to 0xC0A80105, that is 192.168.1.5.
    bool OwnHostName(char* buffer, size_t size) override {
        std::strncpy(buffer, "studio-hub", size);
        return true;
    }
    // Counts every call, whether the name is found or not, so each case can tell which texts
    // reached the lookup.
    bool ResolveIPv4(const char* name, uint32_t* address) override {
        ++lookups;
        if (std::strcmp(name, "studio-hub") == 0) {
            *address = 0xC0A80105;
            return true;
        }
        if (std::strcmp(name, "desk7") == 0) {
            *address = 0x0A000007;
            return true;
        }
        return false;
    }
    int lookups = 0;
};

// The lookups field is the number of calls into the fake lookup that the text should cause.
struct ParseCase {
    const char* text;
    int result;
    uint32_t address;
    uint16_t port;
    int lookups;
};

class AddressParse : public ::testing::TestWithParam<ParseCase> {
protected:
    // The fake is declared before the scope that installs it, so it is built first and destroyed
    // last, after the scope has ended.
    FakeLookup m_lookup;
    platform::ScopedHostLookup m_scope{m_lookup};
};

TEST_P(AddressParse, InetAddrReadsTheText) {
    const ParseCase& c = GetParam();
    CInetAddr address(0x01020304, 77);
    // 8100 is the port used when the text has none.
    ASSERT_EQ(address.Parse(c.text, 8100), c.result) << c.text;
    EXPECT_EQ(m_lookup.lookups, c.lookups) << c.text;
    if (c.result != 0) {
        EXPECT_EQ(address.GetAddress(), 0x01020304u) << "a failed parse leaves the address";
        return;
    }
    EXPECT_EQ(address.GetAddress(), c.address) << c.text;
    EXPECT_EQ(address.GetPort(), c.port) << c.text;
}

// A 79-character name still goes to the lookup, while an 80-character one is refused without a
// lookup, so the length limit lies between the two.
const std::string kName79(79, 'h');
const std::string kName80(80, 'h');

INSTANTIATE_TEST_SUITE_P(
    Texts, AddressParse,
    ::testing::Values(ParseCase{"10.0.0.1:9000", 0, 0x0A000001, 9000, 0}, ParseCase{"10.0.0.1", 0, 0x0A000001, 8100, 0},
                      ParseCase{"10.0.0.1:0", -1, 0, 0, 0}, ParseCase{"10.0.0.1:70000", -1, 0, 0, 0},
                      ParseCase{"10.0.0.1:90x", -1, 0, 0, 0}, ParseCase{"10.0.0.1:", -1, 0, 0, 0},
                      ParseCase{"255.255.255.255", 0, 0xFFFFFFFF, 8100, 0},
                      // Not dotted quads: they go to the name lookup.
                      ParseCase{"10.0.0.256", -1, 0, 0, 1}, ParseCase{"1.2.3", -1, 0, 0, 1},
                      ParseCase{"1.2.3.4.5", -1, 0, 0, 1}, ParseCase{"0.0.0.0", -1, 0, 0, 1},
                      ParseCase{"desk7:9998", 0, 0x0A000007, 9998, 1}, ParseCase{"nowhere", -1, 0, 0, 1},
                      // The loopback name means this machine's first address here.
                      ParseCase{"localhost:5", 0, 0xC0A80105, 5, 1}, ParseCase{"LocalHost", 0, 0xC0A80105, 8100, 1},
                      // Empty and overlong names are refused without a lookup.
                      ParseCase{"", -1, 0, 0, 0}, ParseCase{":9000", -1, 0, 0, 0},
                      ParseCase{kName80.c_str(), -1, 0, 0, 0}, ParseCase{kName79.c_str(), -1, 0, 0, 1}),
    [](const auto& info) { return testing_support::CaseName(info.index, info.param.text); });

TEST(SockAddrParse, LoopbackNameIsTheLoopbackAddress) {
    FakeLookup lookup;
    platform::ScopedHostLookup scope(lookup);
    CSockAddr address;
    ASSERT_EQ(address.Parse("localhost:23", 9998), 0);
    EXPECT_EQ(address.GetAddress(), 0x7F000001u);
    EXPECT_EQ(address.GetPort(), 23);
    EXPECT_EQ(lookup.lookups, 0);
    ASSERT_EQ(address.Parse("desk7", 9998), 0);
    EXPECT_EQ(address.GetAddress(), 0x0A000007u);
    EXPECT_EQ(address.GetPort(), 9998);
    EXPECT_EQ(address.Parse("10.0.0.256:1", 9998), -1);
}

TEST(InetAddrOwnHost, TakesTheFirstAddressOfThisMachine) {
    FakeLookup lookup;
    platform::ScopedHostLookup scope(lookup);
    CInetAddr address;
    ASSERT_EQ(address.SetOwnHostAddress(7001), 0);
    EXPECT_EQ(address.GetAddress(), 0xC0A80105u);
    EXPECT_EQ(address.GetPort(), 7001);
}

TEST(AddressFormat, DottedTexts) {
    char text[CInetAddr::kDottedSize];
    CInetAddr(0x0A00FF01, 1).FormatDotted(text);
    EXPECT_STREQ(text, "10.0.255.1");
    CInetAddr(0xFFFFFFFF, 1).FormatDotted(text);
    EXPECT_STREQ(text, "255.255.255.255");
    CInetAddr().FormatDotted(text);
    EXPECT_STREQ(text, "0.0.0.0");

    CSockAddr tcp;
    tcp.Set(0xC0A80064, 9998);
    tcp.FormatDotted(text);
    EXPECT_STREQ(text, "192.168.0.100");
}

TEST(AddressLayout, SocketAddressIsInNetworkOrder) {
    CInetAddr address(0x0A000001, 8100);
    ASSERT_EQ(address.GetSockAddrLen(), 16);
    const auto* bytes = reinterpret_cast<const uint8_t*>(address.GetSockAddr());
    EXPECT_EQ(bytes[2], 0x1F);  // 8100 = 0x1FA4
    EXPECT_EQ(bytes[3], 0xA4);
    EXPECT_EQ(bytes[4], 10);
    EXPECT_EQ(bytes[7], 1);
    EXPECT_TRUE(address == CInetAddr(0x0A000001, 8100));
    // Equality compares the port as well: the same address with port 8101 is not equal.
    EXPECT_FALSE(address == CInetAddr(0x0A000001, 8101));
}

// Each CInetAddr starts the socket library once, and a copy counts as its own start, so two
// objects mean two starts, and each destructor ends its start. CSockAddr objects are counted under
// TcpSide and together hold a single start, whatever their number.
TEST(SocketLibraryUses, AddressesStartEachTimeSocketsOncePerSide) {
    const int started = platform::SocketsStartupCount();
    {
        CInetAddr first;
        CInetAddr second = first;
        EXPECT_EQ(platform::SocketsStartupCount(), started + 2);
    }
    EXPECT_EQ(platform::SocketsStartupCount(), started);
    {
        CSockAddr a;
        CSockAddr b;
        EXPECT_EQ(SocketLibraryUseCount(SocketLibraryUser::TcpSide), 2);
        EXPECT_EQ(platform::SocketsStartupCount(), started + 1);
    }
    EXPECT_EQ(SocketLibraryUseCount(SocketLibraryUser::TcpSide), 0);
    EXPECT_EQ(platform::SocketsStartupCount(), started);
}

}  // namespace
