// Tests of the kilnor command line.
#include "updateserver/kilnor/KilnorOptions.h"

#include <gtest/gtest.h>

namespace kilnor {
namespace {

// Covers the defaults, each port as its own argument, both in one argument, a prefixed embedded
// form, the option form, and a later option overriding an earlier embedded one.
TEST(KilnorOptionsTest, PortsComeFromTheOldFormOrTheOptions) {
    const struct {
        std::vector<std::string> arguments;
        uint16_t ftp;
        uint16_t http;
    } cases[] = {
        {{}, 21, 80},
        {{"ftpport=2121", "httpport=8080"}, 2121, 8080},
        {{"ftpport=2121 httpport=8080"}, 2121, 8080},
        {{"/x:ftpport=2200"}, 2200, 80},
        {{"--ftp-port", "2100", "--http-port", "8100"}, 2100, 8100},
        {{"ftpport=2121", "--ftp-port", "2300"}, 2300, 80},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto options = ParseOptions(c.arguments, error);
        ASSERT_TRUE(options) << error;
        EXPECT_EQ(options->ftpPort, c.ftp);
        EXPECT_EQ(options->httpPort, c.http);
    }
    std::string error;
    const auto options = ParseOptions(
        {"--bind", "127.0.0.1", "--archive", "a.bin", "--readme", "--open-with", "viewer"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->bindAddress, 0x7F000001u);
    EXPECT_EQ(options->archivePath, "a.bin");
    EXPECT_TRUE(options->openReadMe);
    EXPECT_EQ(options->openProgram, "viewer");
    // With no --open-with, the opener is the platform default.
    EXPECT_EQ(ParseOptions({}, error)->openProgram, "xdg-open");
}

// Each wrong argument is rejected, and the reason contains the expected phrase. "--archive" with
// no value after it counts as an unknown argument, not as an option.
TEST(KilnorOptionsTest, MistakesAreNamed) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"ftpport=abc"}, "ftpport= needs a port"},
        {{"ftpport=0"}, "ftpport= needs a port"},
        {{"httpport=70000"}, "httpport= needs a port"},
        {{"--ftp-port", "-1"}, "--ftp-port needs a port"},
        {{"--bind", "300.1.1.1"}, "--bind needs an IPv4 address"},
        {{"--bind", "1.2.3"}, "--bind needs an IPv4 address"},
        {{"--frobnicate"}, "unknown argument '--frobnicate'"},
        {{"--archive"}, "unknown argument '--archive'"},
    };
    for (const auto& [arguments, message] : cases) {
        std::string error;
        EXPECT_FALSE(ParseOptions(arguments, error)) << arguments.front();
        EXPECT_NE(error.find(message), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace kilnor
