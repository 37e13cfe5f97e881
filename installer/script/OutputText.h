// How values are written: the output text of `print`, `printnf` and `msgbox`,
// the escapes that `print` applies, and the formatting of one value by a
// format text that comes from the script.
//
// A script's format text is data: only the conversions e, f, g, G (a real),
// X, c, d, i, o, x (an integer) and s (text) are honoured, with the flags
// "-+ #0", a width and a precision of at most kMaxFieldWidth, and length
// letters, which are ignored. The first such conversion formats the value;
// "%%" writes a percent sign; everything else, later conversions included, is
// written as it stands. Nothing of the script's text reaches the C library's
// formatter as a format.
#pragma once

#include "installer/script/Value.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace ryq {

class Interpreter;

// Widest field and longest precision a format may ask for.
inline constexpr int kMaxFieldWidth = 1024;

// Longest output text of one value; longer texts are cut.
inline constexpr std::size_t kMaxOutputText = 1023;

// The value formatted by format, as described above. A real under an s
// conversion is first written with the script's `numberfmt` (or "%f").
std::string FormatValue(Interpreter& interpreter, const Value& value, std::string_view format);

// The output text of a value: an integer in decimal, a real by the script's
// `numberfmt` (or "%f"), an array as its items' output texts, with the
// script's `numbersep` (or one space) between two neighbours of which neither
// is a string; any other value, a reference too, its text, or "<null>" when it
// has none.
std::string OutputText(Interpreter& interpreter, const Value& value);

// Text with the escapes of `print` applied: \n, \r and \t, and a backslash
// before any other character stands for that character.
std::string ApplyEscapes(std::string_view text);

}  // namespace ryq
