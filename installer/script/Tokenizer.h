// The reader of script text: splits a text into tokens one at a time, and
// reads number tokens (also when a string is converted to a number).
#pragma once

#include "installer/script/Value.h"

#include <cstddef>
#include <string_view>

namespace ryq {

enum class TokenKind {
    kEnd,                   // the end of the text
    kString,                // text: the characters between the quotes, backslashes kept
    kLiteralName,           // text: the letters and digits after $
    kOpenArray,             // [
    kCloseArray,            // ]
    kProcedure,             // text: what lies between the braces
    kName,                  // text: a name to execute; reference when it began with &
    kNumber,                // number
    kAlias,                 // text: the name of the operator a one-character alias stands for
    kUnterminatedString,    // a string whose closing quote the text lacks
    kUnterminatedProcedure  // a { whose matching } the text lacks
};

struct Token {
    TokenKind kind = TokenKind::kEnd;
    std::string_view text;
    bool reference = false;
    Value number;
};

// Reads tokens from a text that outlives it. Comments and characters that
// begin no token are skipped.
class Tokenizer {
public:
    explicit Tokenizer(std::string_view text) : m_text(text) {}

    Token Next();

private:
    char At(std::size_t position) const { return position < m_text.size() ? m_text[position] : '\0'; }
    // Reads the text up to the closing character into text; false when the
    // text ends first.
    [[nodiscard]] bool ReadString(std::string_view& text);
    [[nodiscard]] bool ReadProcedure(std::string_view& text);
    std::string_view ReadWord(std::size_t start);

    std::string_view m_text;
    std::size_t m_position = 0;
};

// Reads a number token from text at position and moves position past it: an
// optional '-', an optional '+', a base prefix ("0b" binary, "0x" hexadecimal,
// another leading 0 octal, else decimal), digits, and an optional '.' with
// fraction digits in the same base, which makes it a real. Reads 0 when no
// digit follows.
Value ReadNumber(std::string_view text, std::size_t& position);

}  // namespace ryq
