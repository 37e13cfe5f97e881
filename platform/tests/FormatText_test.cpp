// Tests of printf-style formatting into a string: texts longer than any fixed buffer come whole.
#include "platform/FormatText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Format(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = FormatTextV(format, arguments);
    va_end(arguments);
    return text;
}

TEST(FormatTextTest, FormatsShortEmptyAndLongTexts) {
    EXPECT_EQ(Format("%s=%d%%", "level", 42), "level=42%");
    EXPECT_EQ(Format("%s", ""), "");
    const std::string longText(5000, 'x');
    const std::string formatted = Format("<%s>", longText.c_str());
    EXPECT_EQ(formatted, "<" + longText + ">");
    EXPECT_EQ(formatted.size(), 5002u);
}

}  // namespace
