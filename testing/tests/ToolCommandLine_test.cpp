// The test tools' option parsing: numbers, addresses, ports and the option pairs.
#include "testing/ToolCommandLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace testing_support;

// Numbers must be whole: hex is accepted, while trailing text, the empty string, a value above 32
// bits and a minus sign are refused.
TEST(ToolCommandLineTest, ValuesAreAcceptedOnlyWhole) {
    uint32_t number = 0;
    EXPECT_TRUE(ParseNumber("0x0A4D0001", number));
    EXPECT_EQ(number, 0x0A4D0001u);
    EXPECT_FALSE(ParseNumber("12x", number));
    EXPECT_FALSE(ParseNumber("", number));
    EXPECT_FALSE(ParseNumber("0x100000000", number));
    EXPECT_FALSE(ParseNumber("-1", number));
    // The third argument is an inclusive upper bound: 99 passes with limit 99, 100 does not.
    EXPECT_FALSE(ParseNumber("100", number, 99)) << "above the limit";
    EXPECT_TRUE(ParseNumber("99", number, 99));

    uint32_t address = 0;
    EXPECT_TRUE(ParseAddress("10.77.0.2", address));
    // The address comes out as one number with the first part highest: 10 is 0x0A and 77 is 0x4D.
    EXPECT_EQ(address, 0x0A4D0002u);
    EXPECT_FALSE(ParseAddress("10.77.0.256", address));
    EXPECT_FALSE(ParseAddress("10.77.0", address));
    EXPECT_FALSE(ParseAddress("10.77.0.2x", address));

    uint16_t port = 0;
    EXPECT_TRUE(ParsePort("65535", port));
    EXPECT_EQ(port, 65535);
    // Port 0 is refused as well as anything above 65535.
    EXPECT_FALSE(ParsePort("0", port));
    EXPECT_FALSE(ParsePort("65536", port));
}

TEST(ToolCommandLineTest, EveryOptionMustBeGivenOnceAndKnown) {
    uint32_t id = 0;
    uint16_t port = 0;
    // Each option name maps to the parser that checks and stores its value.
    const OptionParsers parsers = {
        {"--id", [&](const char* value) { return ParseNumber(value, id); }},
        {"--port", [&](const char* value) { return ParsePort(value, port); }},
    };
    const auto parse = [&](std::vector<const char*> arguments) {
        // The tool name is put in front as argv[0], which the parsing skips.
        arguments.insert(arguments.begin(), "tool");
        return ParseOptionPairs(static_cast<int>(arguments.size()), const_cast<char**>(arguments.data()), parsers);
    };
    EXPECT_TRUE(parse({"--port", "7003", "--id", "5"}));
    EXPECT_EQ(id, 5u);
    EXPECT_EQ(port, 7003);
    // These fail for a missing --port, an --id repeated with no value, the unknown --size, and a
    // value the port parser refuses.
    EXPECT_FALSE(parse({"--id", "5"}));
    EXPECT_FALSE(parse({"--id", "5", "--port", "7003", "--id"}));
    EXPECT_FALSE(parse({"--id", "5", "--size", "7003"}));
    EXPECT_FALSE(parse({"--id", "5", "--port", "0"}));
}

}  // namespace
