// The signal-safe formatter and the bounded report text.
#include "reporter/ReportText.h"
#include "reporter/SafeFormat.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

using quibb::ReportText;
using quibb::SafeFormat;

// Formats the same way with the formatter and with the C library.
#define EXPECT_FORMATS_LIKE_PRINTF(...)                           \
    do {                                                          \
        char ours[128];                                           \
        char theirs[128];                                         \
        SafeFormat(ours, sizeof ours, __VA_ARGS__);               \
        std::snprintf(theirs, sizeof theirs, __VA_ARGS__);        \
        EXPECT_STREQ(ours, theirs) << "format: " << #__VA_ARGS__; \
    } while (false)

TEST(SafeFormat, MatchesPrintfForTheConversionsReportsUse) {
    EXPECT_FORMATS_LIKE_PRINTF("  Code: %x\r\n", 0xC0000094u);
    EXPECT_FORMATS_LIKE_PRINTF("    address: %8X\r\n", 0x1A2Bu);
    EXPECT_FORMATS_LIKE_PRINTF("    address: %8lX\r\n", 0x7FFF12345678ul);
    // The lowest 32-bit value is written as a subtraction because the literal 2147483648 has no
    // negative form of its own.
    EXPECT_FORMATS_LIKE_PRINTF("  Line: %ld|%d|%i", -2147483647L - 1, INT_MIN, 0);
    EXPECT_FORMATS_LIKE_PRINTF("%u %lu %llu %zu", 4294967295u, ULONG_MAX, ULLONG_MAX, static_cast<size_t>(7));
    EXPECT_FORMATS_LIKE_PRINTF("[%-6s][%6s][%c][%%]", "ab", "cd", 'z');
    // Covers zero padding with a sign, left justification within a width, zero-padded hex and the
    // h modifier with a negative short.
    EXPECT_FORMATS_LIKE_PRINTF("[%05d][%-5d][%08x][%hd]", -42, 42, 0xbeefu, static_cast<short>(-7));
    EXPECT_FORMATS_LIKE_PRINTF("  line: <?0x%lX>\r\n", 0x401136ul);
}

TEST(SafeFormat, CutsAtTheCapacityAndAlwaysTerminates) {
    char buffer[8];
    // A capacity of 8 holds 7 characters plus the terminator, so "abcdef-12345" is cut to
    // "abcdef-". The return is 7, the characters written, not the full length snprintf would
    // report.
    EXPECT_EQ(SafeFormat(buffer, sizeof buffer, "%s-%d", "abcdef", 12345), 7u);
    EXPECT_STREQ(buffer, "abcdef-");
    // A capacity of 1 leaves room only for the terminator, so nothing is written and 0 is
    // returned.
    EXPECT_EQ(SafeFormat(buffer, 1, "xyz"), 0u);
    EXPECT_STREQ(buffer, "");
}

// Formats without the compiler's format check, for formats it would refuse.
std::string FormatUnchecked(const char* format, ...) {
    char buffer[64];
    va_list args;
    va_start(args, format);
    // The 64-byte buffer caps each result at 63 characters.
    quibb::SafeFormatV(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

TEST(SafeFormat, PrintsNullStringsAndUnknownConversionsHarmlessly) {
    // A null string argument prints "(null)" instead of being read.
    EXPECT_EQ(FormatUnchecked("%s", static_cast<const char*>(nullptr)), "(null)");
    // Not a conversion the reports use: copied through, and no argument taken.
    EXPECT_EQ(FormatUnchecked("%q %d %", 5), "%q 5 %");
}

TEST(ReportText, ResetStartsANewReport) {
    ReportText text;
    text.Append("first %d", 1);
    // Reset drops the earlier text, so the next append starts at offset 0.
    text.Reset();
    text.Append("second");
    EXPECT_STREQ(text.Text(), "second");
    // Length counts characters without the terminator.
    EXPECT_EQ(text.Length(), 6u);
}

TEST(ReportText, StopsAtItsCapacityWithoutOverrunning) {
    ReportText text;
    std::string line(100, 'x');
    for (int i = 0; i < 400; ++i)
        text.Append("%s", line.c_str());
    EXPECT_EQ(text.Length(), ReportText::kCapacity);
    EXPECT_TRUE(text.IsFull());
    // Once the text is full, a further append adds nothing.
    text.Append("more");
    EXPECT_EQ(text.Length(), ReportText::kCapacity);

    // One append that starts below the limit and runs past it is cut there.
    text.Reset();
    std::string almost(ReportText::kCapacity - 3, 'y');
    text.Append("%s", almost.c_str());
    // Only 3 of the 6 characters fit, so the text ends in "y123": the last y followed by "123".
    text.Append("%s", "123456");
    EXPECT_EQ(text.Length(), ReportText::kCapacity);
    EXPECT_EQ(std::string(text.Text()).substr(ReportText::kCapacity - 4), "y123");
}

}  // namespace
