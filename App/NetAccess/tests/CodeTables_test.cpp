// The code-to-text tables at their edges.
#include "NetAccess/CodeTables.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row pairs a lookup with a code and its exact text, spaces and tab included. The rows cover
// the tables' edges. LapdStatusText gives "PRIcausDEFAULT" above 15 and below 0. CauseText
// switches to the L3L4 cause text at 128 and below 0. L3L4ErrorText gives the "BAD L3L4 Error
// Table" text for 63 to 77 and for 79. It gives the "BAD L3L4 STAT CODE" text for 78, 103 and -1.
TEST(CodeTablesTest, TextsForEveryKindOfCode) {
    struct Case {
        const char* (*lookup)(std::int32_t);
        std::int32_t code;
        const char* text;
    };
    const Case cases[] = {
        {LapdStatusText, 0, "Port Status Ok L2=0"},
        {LapdStatusText, 7, "Err Code G: NetWork Not Transmiting SABME,L2=7"},
        {LapdStatusText, 15, "Err Code O: N201 error, L2=15"},
        {LapdStatusText, 16, "PRIcausDEFAULT"},
        {LapdStatusText, 200, "PRIcausDEFAULT"},
        {LapdStatusText, -1, "PRIcausDEFAULT"},
        {CauseText, 0, "normal disconnect"},
        {CauseText, 17, "Cause: PRIcausUSER_BUSY(17): "},
        {CauseText, 3, "Cause: PRIcausXXXX(3): "},
        {CauseText, 127, "Cause: PRIcausINTERWORK(127): "},
        {CauseText, 128, "LCause:  *** L3L4 CAUSE CODE: 128"},
        {CauseText, -5, "LCause:  *** L3L4 CAUSE CODE: -5"},
        {L3L4ErrorText, 0, "L3L4mERROR: L3L4errNO_ERROR(0)"},
        {L3L4ErrorText, 11, "L3L4mERROR: L3L4errINVALID_CONN_TYPE(11): "},
        {L3L4ErrorText, 12, "L3L4mERROR:  L3L4errD_CHAN_NOT_DISABLED(12): "},
        {L3L4ErrorText, 62, "L3L4mERROR:  L3L4errTOO_MANY_CAS_DEST(62): "},
        {L3L4ErrorText, 63, "L3L4mERROR:  BAD L3L4 Error Table(63): "},
        {L3L4ErrorText, 77, "L3L4mERROR:  BAD L3L4 Error Table(77): "},
        {L3L4ErrorText, 78, "L3L4mERROR:  *** BAD L3L4 STAT CODE: 78"},
        {L3L4ErrorText, 79, "L3L4mERROR:  BAD L3L4 Error Table(79): "},
        {L3L4ErrorText, 100, "L3L4mERROR:   L3L4errSTATUS_IGNORED(100): "},
        {L3L4ErrorText, 102, "L3L4mERROR: \t L3L4errGLARE(102): "},
        {L3L4ErrorText, 103, "L3L4mERROR:  *** BAD L3L4 STAT CODE: 103"},
        {L3L4ErrorText, -1, "L3L4mERROR:  *** BAD L3L4 STAT CODE: -1"},
    };
    // The text is compared as a std::string, so its contents are checked and not its pointer.
    for (const Case& c : cases)
        EXPECT_EQ(std::string(c.text), c.lookup(c.code)) << c.code;
}

// Every code from 0 to 127 has a name, and 45 of them are not the "PRIcausXXXX" placeholder. Code
// 128 lies past the table and gives null.
TEST(CodeTablesTest, CauseTableHasANameForEveryRow) {
    int named = 0;
    for (std::int32_t code = 0; code < 128; ++code) {
        ASSERT_NE(nullptr, CauseName(code)) << code;
        named += std::string(CauseName(code)) != "PRIcausXXXX";
    }
    EXPECT_EQ(45, named);
    EXPECT_EQ(nullptr, CauseName(128));
    EXPECT_STREQ("PRIcausNORML_CLR", CauseName(16));
}

}  // namespace
