// Tests of CIPv4Value: octets, radix parsing with its error codes and radix
// text with default widths.
#include "objects/net/IPv4Value.h"
#include "testing/CaseNames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The word array holds 0x10A for the first octet 10, and the expected value is 0x0A010203, so only
// the low byte of each 16-bit word counts: 0x10A gives 0x0A.
TEST(IPv4Value, OctetsFromEveryForm) {
    const uint8_t bytes[4] = {10, 1, 2, 3};
    const uint16_t words[4] = {0x10A, 0x201, 0x302, 0x403};
    EXPECT_EQ(CIPv4Value(bytes).GetValue(), 0x0A010203u);
    EXPECT_EQ(CIPv4Value(words).GetValue(), 0x0A010203u);
    const CIPv4Value value(10, 1, 2, 3);
    EXPECT_EQ(value.Octet(0), 10);
    EXPECT_EQ(value.Octet(3), 3);
    // An index outside 0..3 gives -1, below the range as well as above it.
    EXPECT_EQ(value.Octet(4), -1);
    EXPECT_EQ(value.Octet(-1), -1);
    EXPECT_FALSE(value.IsZero());
    EXPECT_TRUE(CIPv4Value().IsZero());

    // Both CopyTo forms give the octets most significant first: 10 comes out first and 3 last.
    uint16_t out[4] = {};
    value.CopyTo(out);
    EXPECT_EQ(out[0], 10);
    uint8_t a = 0, b = 0, c = 0, d = 0;
    value.CopyTo(a, b, c, d);
    EXPECT_EQ(a, 10);
    EXPECT_EQ(d, 3);
}

// A text and radix to parse, the expected return code, and the value expected when that code is 0.
struct ParseCase {
    const char* text;
    int radix;
    int result;
    uint32_t value;
};

class IPv4ValueParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(IPv4ValueParse, ReadsOrNamesTheFault) {
    const ParseCase& c = GetParam();
    CIPv4Value value(9, 9, 9, 9);
    EXPECT_EQ(value.Parse(c.text, c.radix), c.result) << (c.text ? c.text : "(null)");
    EXPECT_EQ(value.GetValue(), c.result == 0 ? c.value : 0x09090909u);
}

// The return codes as these cases show them: -1 for null or empty text, -2 for an octet above 255
// or with a sign, -3 for fewer than four octets or a bad separator, and -4 for anything after the
// fourth octet. In radix 2, "1010.1.0.11111111" reads as 10, 1, 0, 255, which is 0x0A0100FF.
INSTANTIATE_TEST_SUITE_P(
    Texts, IPv4ValueParse,
    ::testing::Values(ParseCase{"10.1.2.3", 10, 0, 0x0A010203}, ParseCase{"a.ff.0.10", 16, 0, 0x0AFF0010},
                      ParseCase{"1010.1.0.11111111", 2, 0, 0x0A0100FF}, ParseCase{nullptr, 10, -1, 0},
                      ParseCase{"", 10, -1, 0}, ParseCase{"10.1.2.300", 10, -2, 0}, ParseCase{"10.-1.2.3", 10, -2, 0},
                      ParseCase{"10.1.2", 10, -3, 0}, ParseCase{"10 1.2.3", 10, -3, 0},
                      ParseCase{"10.1.2.3x", 10, -4, 0}, ParseCase{"10.1.2.3.4", 10, -4, 0}),
    [](const auto& info) {
        // A null text gets the name "null", so no string is built from a null pointer.
        return testing_support::CaseName(info.index, info.param.text != nullptr ? info.param.text : "null");
    });

// Width -1 asks for the radix's default width, 0 for no padding, and any other count pads to that
// many digits.
struct RadixCase {
    int32_t value;
    int radix;
    int width;
    bool upper;
    const char* text;
};

class RadixText : public ::testing::TestWithParam<RadixCase> {};

TEST_P(RadixText, WritesDigitsPaddingAndSign) {
    const RadixCase& c = GetParam();
    char buffer[40];
    // The return value is the length of the text written, not counting the terminator.
    EXPECT_EQ(FormatInRadix(c.value, buffer, sizeof buffer, c.radix, c.width, c.upper), std::string(c.text).size());
    EXPECT_STREQ(buffer, c.text);
}

// In these cases the default width is the digit count of 255 in the radix. In base 6, 255 is 1103,
// four digits, so 5 becomes "0005". In base 3 it is 100110, six digits, and in base 36 it is "73",
// two digits. A negative value is signed in radix 10, while in radix 16 -1 comes out as its 32-bit
// pattern. Radix 1 and radix 37 give empty text and a length of 0.
INSTANTIATE_TEST_SUITE_P(Values, RadixText,
                         ::testing::Values(RadixCase{10, 16, -1, false, "0a"}, RadixCase{10, 16, -1, true, "0A"},
                                           RadixCase{255, 2, -1, false, "11111111"},
                                           RadixCase{5, 2, -1, false, "00000101"}, RadixCase{5, 3, -1, false, "000012"},
                                           RadixCase{5, 6, -1, false, "0005"}, RadixCase{5, 7, -1, false, "005"},
                                           RadixCase{5, 15, -1, false, "005"}, RadixCase{35, 36, -1, false, "0z"},
                                           RadixCase{0, 10, 0, false, "0"}, RadixCase{0, 10, 3, false, "000"},
                                           RadixCase{-42, 10, 0, false, "-42"}, RadixCase{-1, 16, 0, false, "ffffffff"},
                                           RadixCase{7, 1, 0, false, ""}, RadixCase{7, 37, 0, false, ""}),
                         [](const auto& info) {
                             return testing_support::CaseName(info.index, std::to_string(info.param.value) + " radix " +
                                                                              std::to_string(info.param.radix));
                         });

// Four bytes hold three digits and a terminator, so the eight binary digits of 255 are cut to
// "111", and only those 3 are counted.
TEST(RadixText, CutsAtTheBufferSize) {
    char buffer[4];
    EXPECT_EQ(FormatInRadix(255, buffer, sizeof buffer, 2, -1, false), 3u);
    EXPECT_STREQ(buffer, "111");
}

TEST(IPv4ValueText, OctetsWithAndWithoutDefaultWidth) {
    // The widest text written here is four 8-digit binary octets with three dots, 35 characters,
    // so this needs at least 36 bytes with the terminator.
    char text[CIPv4Value::kMaxTextSize];
    const CIPv4Value value(10, 0, 255, 7);
    // The arguments after the buffer are the radix, whether to pad each octet to the default
    // width, and whether to write upper case.
    value.ToText(text, 16, true, false);
    EXPECT_STREQ(text, "0a.00.ff.07");
    value.ToText(text, 16, false, true);
    EXPECT_STREQ(text, "A.0.FF.7");
    value.ToText(text, 10, false, false);
    EXPECT_STREQ(text, "10.0.255.7");
    CIPv4Value(255, 255, 255, 255).ToText(text, 2, true, false);
    EXPECT_STREQ(text, "11111111.11111111.11111111.11111111");
    CIPv4Value parsed;
    // Padded hexadecimal text reads back to the value it was written from.
    ASSERT_EQ(parsed.Parse("0a.00.ff.07", 16), 0);
    EXPECT_EQ(parsed.GetValue(), value.GetValue());
}

}  // namespace
