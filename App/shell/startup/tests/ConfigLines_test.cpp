// The configuration file's lines: studios with their maps, desk consoles, phone numbers, the
// simulated switching device and the host section's numbers, with the malformed and oversized
// forms each refuses.
#include "shell/startup/ConfigLines.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace config_lines;

// Renders each entry as number@line, with S when it can make busy and H when not, e.g. "201@0S
// 202@2H ".
std::string DescribeMap(const StudioLine& studio) {
    std::string text;
    for (const MappedNumber& entry : studio.map)
        text += entry.number + "@" + std::to_string(entry.line) + (entry.canMakeBusy ? "S " : "H ");
    return text;
}

TEST(ConfigLinesTest, StudioLines) {
    struct Case {
        const char* fields;
        bool read;
        const char* name;
        const char* password;
        int32_t hybrids;
        const char* map;
    };
    // One character over the limit in the name fails the whole line; one over in a number only
    // empties the map.
    const std::string longName(kMaxNameLength + 1, 'n');
    const std::string longNameLine = longName + ",x,1,{S1}";
    const std::string longNumberLine = "A,x,1,{S" + std::string(kMaxNumberLength + 1, '9') + ",S5}";
    const Case cases[] = {
        {"Studio1,x,2,pw,{S201,,H202}", true, "Studio1", "pw", 2, "201@0S 202@2H "},
        {"Studio2,x,0,{S1}", true, "Studio2", "", 0, "1@0S "},
        {"A,x,3junk,{S7,S,H8}", true, "A", "", 3, "7@0S 8@2H "},
        {"A,x,1,{S7,X9,S8}", true, "A", "", 1, "7@0S "},
        {"A,x,1,{S7x,S8}", true, "A", "", 1, ""},
        {"A,x,1,{S7", true, "A", "", 1, ""},
        {"A,x,y,{S1}", false, "", "", 0, ""},
        {"A,x,1,pw{S1}", false, "", "", 0, ""},
        {"A,x,1,S1", false, "", "", 0, ""},
        {"A,x", false, "", "", 0, ""},
        {"", false, "", "", 0, ""},
        {longNameLine.c_str(), false, "", "", 0, ""},
        {longNumberLine.c_str(), true, "A", "", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        StudioLine studio;
        ASSERT_EQ(c.read, ReadStudio(c.fields, &studio));
        if (!c.read)
            continue;
        EXPECT_EQ(c.name, studio.name);
        EXPECT_EQ(c.password, studio.password);
        EXPECT_EQ(c.hybrids, studio.hybrids);
        EXPECT_EQ(c.map, DescribeMap(studio));
    }
}

TEST(ConfigLinesTest, MapStopsAtTheStudiosLastLine) {
    // kMaxStudioLines + 3 items with a trailing comma: the extra items are dropped, and the last
    // kept one sits on line kMaxStudioLines - 1, as lines count from 0.
    std::string fields = "A,x,1,{";
    for (int32_t i = 0; i < kMaxStudioLines + 3; ++i)
        fields += "S" + std::to_string(100 + i) + ",";
    fields += "}";
    StudioLine studio;
    ASSERT_TRUE(ReadStudio(fields.c_str(), &studio));
    ASSERT_EQ(static_cast<size_t>(kMaxStudioLines), studio.map.size());
    EXPECT_EQ(kMaxStudioLines - 1, studio.map.back().line);
}

TEST(ConfigLinesTest, DeskLines) {
    struct Case {
        const char* fields;
        bool read;
        bool talent;
        const char* password;
    };
    // The fifth field must be P or T; T marks talent, and a desk line with fewer than five fields
    // fails.
    const Case cases[] = {
        {"Desk1,Studio1,,Prod1,P", true, false, ""},  {"Desk1,Studio1,secret,Tal1,T", true, true, "secret"},
        {"Desk1,Studio1,,Prod1,X", false, false, ""}, {"Desk1,Studio1,,Prod1", false, false, ""},
        {"Desk1,Studio1", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        DeskLine desk;
        ASSERT_EQ(c.read, ReadDesk(c.fields, &desk));
        if (!c.read)
            continue;
        EXPECT_EQ("Desk1", desk.device);
        EXPECT_EQ("Studio1", desk.studio);
        EXPECT_EQ(c.password, desk.password);
        EXPECT_EQ(c.talent, desk.talent);
    }
}

TEST(ConfigLinesTest, PhoneNumbers) {
    struct Case {
        const char* fields;
        std::vector<std::string> numbers;
    };
    // Reading ends at an empty item or at the first non-digit, keeping what came before:
    // "301x,302" gives "301", and "abc" or empty text gives one empty number.
    const Case cases[] = {
        {"301,302", {"301", "302"}}, {"abc", {""}}, {"301,,302", {"301"}}, {"301x,302", {"301"}}, {"", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        std::vector<std::string> numbers;
        ASSERT_TRUE(ReadPhoneNumbers(c.fields, &numbers));
        EXPECT_EQ(c.numbers, numbers);
    }
    std::vector<std::string> numbers{"kept"};
    // An overlong number fails and leaves the output vector untouched.
    EXPECT_FALSE(ReadPhoneNumbers(std::string(kMaxNumberLength + 1, '5').c_str(), &numbers));
    EXPECT_EQ(std::vector<std::string>{"kept"}, numbers);
}

TEST(ConfigLinesTest, SimulatedVarixAndValues) {
    SimulatedVarix varix;
    // The host is read in hexadecimal ("1a" is 0x1A), and the device must be present and not
    // negative.
    ASSERT_TRUE(ReadSimulatedVarix("T 1a 3", &varix));
    EXPECT_EQ(0x1Au, varix.remoteHost);
    EXPECT_EQ(3, varix.remoteDevice);
    EXPECT_FALSE(ReadSimulatedVarix("T 1a", &varix));
    EXPECT_FALSE(ReadSimulatedVarix("T 1a -2", &varix));

    struct Case {
        const char* text;
        bool read;
        int64_t value;
    };
    // ReadValue takes the bounds 1 to 65535 inclusive; zero, 65536, trailing text, a negative
    // value, empty text and a value too big for 64 bits all fail.
    const Case cases[] = {
        {"7000", true, 7000}, {"65535", true, 65535}, {"65536", false, 0}, {"0", false, 0},
        {"", false, 0},       {"12a", false, 0},      {"-5", false, 0},    {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int64_t value = -1;
        ASSERT_EQ(c.read, ReadValue(c.text, 1, 65535, &value));
        if (c.read) {
            EXPECT_EQ(c.value, value);
        }
    }
}

}  // namespace
