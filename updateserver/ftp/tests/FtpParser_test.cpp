// Tests of the FTP control-line parsing: line splitting with the length cut,
// command words and arguments, the command table, and PORT arguments.
#include "updateserver/ftp/FtpParser.h"

#include <gtest/gtest.h>

namespace updateserver {
namespace {

// TakeCommandLine returns true only when pending holds a whole CRLF-ended line, and it drops the
// CR and LF from the line it hands back.
TEST(FtpParserTest, LinesDropCarriageReturnsAndLongLinesAreCut) {
    std::string pending = "USER anonymous\r\nPA";
    std::string line;
    ASSERT_TRUE(TakeCommandLine(pending, line));
    EXPECT_EQ(line, "USER anonymous");
    // "PA" has no line end, so no line is taken and the bytes stay pending until the rest arrives.
    EXPECT_FALSE(TakeCommandLine(pending, line));
    EXPECT_EQ(pending, "PA");
    pending += "SS x\r\n";
    ASSERT_TRUE(TakeCommandLine(pending, line));
    EXPECT_EQ(line, "PASS x");

    // A 600-byte line comes out as two lines: first its first kMaxCommandLine bytes, then the
    // remainder, which leaves nothing pending.
    pending = std::string(600, 'a') + "\r\n";
    ASSERT_TRUE(TakeCommandLine(pending, line));
    EXPECT_EQ(line, std::string(kMaxCommandLine, 'a'));
    ASSERT_TRUE(TakeCommandLine(pending, line));
    EXPECT_EQ(line, std::string(600 - kMaxCommandLine, 'a'));
    EXPECT_TRUE(pending.empty());
}

TEST(FtpParserTest, WordsAndArguments) {
    const struct {
        const char* line;
        const char* word;
        const char* argument;
    } cases[] = {
        {"CWD /pub", "CWD", "/pub"},
        {"RETR fw.bin", "RETR", "fw.bin"},
        {"RETR", "RETR", ""},
        {"RETR ", "RETR", ""},
        {"PWD", "PWD", ""},
        {"XPWD", "XPWD", ""},
        {"CWD  two", "CWD", " two"},
        {"ab", "ab", ""},
        {"", "", ""},
    };
    // The split is made at the first space only, so "CWD  two" keeps its second space in the
    // argument.
    for (const auto& c : cases) {
        const FtpCommandLine split = SplitCommandLine(c.line);
        EXPECT_EQ(split.word, c.word) << c.line;
        EXPECT_EQ(split.argument, c.argument) << c.line;
    }
    // Lookup ignores case, and a known but unserved word gives Refused. An unknown word, even one
    // that only starts with a known one, gives nullopt.
    EXPECT_EQ(LookUpCommand("user"), FtpCommand::User);
    EXPECT_EQ(LookUpCommand("Retr"), FtpCommand::Retr);
    EXPECT_EQ(LookUpCommand("STOR"), FtpCommand::Refused);
    EXPECT_EQ(LookUpCommand("PASV"), FtpCommand::Refused);
    EXPECT_EQ(LookUpCommand("XYZ"), std::nullopt);
    EXPECT_EQ(LookUpCommand("CWDX"), std::nullopt);
}

TEST(FtpParserTest, PortArguments) {
    const auto good = ParsePortArgument("127,0,0,1,19,137");
    ASSERT_TRUE(good);
    // The four address fields pack high byte first, and the port is 19 * 256 + 137 = 5001.
    EXPECT_EQ(good->address, 0x7F000001u);
    EXPECT_EQ(good->port, 19 * 256 + 137);
    EXPECT_EQ(DataAddressText(*good), "127.0.0.1:5001");
    for (const char* bad : {"", "127,0,0,1,19", "127,0,0,1,19,137,1", "256,0,0,1,1,1", "127,0,0,1,1,1 ", "127,0,0,,1,1",
                            "a,b,c,d,e,f", "127,0,0,1,1,1000", "-1,0,0,1,1,1"}) {
        EXPECT_FALSE(ParsePortArgument(bad)) << bad;
    }
}

}  // namespace
}  // namespace updateserver
