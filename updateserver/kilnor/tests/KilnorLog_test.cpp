// Tests of the log on standard output.
#include "updateserver/kilnor/KilnorLog.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kilnor {
namespace {

TEST(KilnorLogTest, WritesWholeLinesWithoutControlCharacters) {
    std::ostringstream out;
    KilnorLog log(out);
    log.Printf("%s: %s\n", "10.0.0.7", "RETR \x1b[2Jfw\r.bin\x7f");
    log.Write("no line end");
    EXPECT_EQ(out.str(), "10.0.0.7: RETR ?[2Jfw?.bin?\nno line end\n");
}

}  // namespace
}  // namespace kilnor
