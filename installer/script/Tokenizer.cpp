// Tokens and numbers of script text.
#include "installer/script/Tokenizer.h"

#include <cctype>

namespace ryq {
namespace {

// The character tests pass each byte through unsigned char, so bytes above 127 do not reach the
// <cctype> functions as negative values; IsDigit alone is fixed to the ASCII digits.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsLetterOrDigit(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of c as a digit of base, or -1 when it is none.
int DigitValue(char c, unsigned base) {
    int digit = -1;
    if (c >= '0' && c <= '9')
        digit = c - '0';
    else if (c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
    // Letters are accepted in either case up to f and then checked against base: in base 8 the
    // character 9 gives 9, which is not below 8, so -1 ends the digits.
    return digit >= 0 && static_cast<unsigned>(digit) < base ? digit : -1;
}

// The operator that a one-character alias executes, or null.
const char* AliasName(char c) {
    switch (c) {
    case '!':
        return "not";
    case '%':
        return "mod";
    case '&':
        return "and";
    case '*':
        return "mul";
    case '+':
        return "add";
    case '-':
        return "sub";
    case '/':
        return "div";
    case '^':
        return "pow";
    case '|':
        return "or";
    default:
        return nullptr;
    }
}

}  // namespace

Value ReadNumber(std::string_view text, std::size_t& position) {
    const auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };
    bool negative = false;
    if (at(position) == '-') {
        negative = true;
        ++position;
    }
    if (at(position) == '+')
        ++position;
    // A leading zero picks the base before any digit is read, and position moves past the prefix:
    // "0x1F" reads 31 and "017" reads 15.
    unsigned base = 10;
    if (at(position) == '0') {
        const char next = at(position + 1);
        if (next == 'b' || next == 'B') {
            base = 2;
            position += 2;
        } else if (next == 'x' || next == 'X') {
            base = 16;
            position += 2;
        } else {
            base = 8;
            position += 1;
        }
    }
    // Accumulated in unsigned arithmetic: too many digits wrap around.
    std::uint64_t whole = 0;
    for (int digit; (digit = DigitValue(at(position), base)) >= 0; ++position)
        whole = whole * base + static_cast<unsigned>(digit);
    // The sign is applied to the unsigned magnitude before the cast, so "-5" becomes 0 - 5 wrapped
    // around, which casts back to -5.
    std::int64_t integer = static_cast<std::int64_t>(negative ? 0 - whole : whole);
    if (at(position) != '.')
        return Value::Integer(integer);
    // Fraction digits use the same base, each adding its digit times a scale that shrinks by the
    // base: "0x1.8" gives 1 + 8/16 = 1.5.
    ++position;
    double fraction = 0.0;
    double scale = 1.0;
    for (int digit; (digit = DigitValue(at(position), base)) >= 0; ++position) {
        scale /= base;
        fraction += digit * scale;
    }
    // The real is built from the unsigned whole part rather than from integer, so the sign is
    // applied once, to the sum.
    const double magnitude = static_cast<double>(whole) + fraction;
    return Value::Real(negative ? -magnitude : magnitude);
}

Token Tokenizer::Next() {
    // The loop repeats only after a comment or a character that begins no token; every other
    // branch returns.
    for (;;) {
        while (m_position < m_text.size() && IsSpace(m_text[m_position]))
            ++m_position;
        // A default Token has kind kEnd, so trailing spaces or a trailing comment also give the
        // end token.
        if (m_position >= m_text.size())
            return {};
        const char c = m_text[m_position];
        const char next = At(m_position + 1);
        Token token;
        if (c == '"') {
            // ReadString starts on the opening quote and leaves position past the closing quote,
            // or at the end of the text when none closes the string.
            token.kind = ReadString(token.text) ? TokenKind::kString : TokenKind::kUnterminatedString;
            return token;
        }
        if (c == '#') {
            while (m_position < m_text.size() && m_text[m_position] != '\n')
                ++m_position;
            continue;
        }
        if (c == '$') {
            token.kind = TokenKind::kLiteralName;
            token.text = ReadWord(m_position + 1);
            return token;
        }
        if (c == '[' || c == ']') {
            ++m_position;
            token.kind = c == '[' ? TokenKind::kOpenArray : TokenKind::kCloseArray;
            return token;
        }
        if (c == '{') {
            token.kind = ReadProcedure(token.text) ? TokenKind::kProcedure : TokenKind::kUnterminatedProcedure;
            return token;
        }
        // An & begins a reference name only when a letter follows it: "&x" is the name x with
        // reference set, while "& x" falls through to the alias and.
        if (IsLetter(c) || (c == '&' && IsLetter(next))) {
            token.kind = TokenKind::kName;
            token.reference = c == '&';
            token.text = ReadWord(token.reference ? m_position + 1 : m_position);
            return token;
        }
        // A sign begins a number only before a digit or '.', so "-3" is one number token and "- 3"
        // is the alias sub followed by 3; a lone '.' reads as the real 0.0.
        if (IsDigit(c) || c == '.' || ((c == '+' || c == '-') && (IsDigit(next) || next == '.'))) {
            token.kind = TokenKind::kNumber;
            token.number = ReadNumber(m_text, m_position);
            return token;
        }
        // Position moves past the character before the alias lookup, so a character without an
        // alias is dropped and the loop reads on.
        ++m_position;
        if (const char* alias = AliasName(c)) {
            token.kind = TokenKind::kAlias;
            token.text = alias;
            return token;
        }
    }
}

bool Tokenizer::ReadString(std::string_view& text) {
    const std::size_t start = ++m_position;
    while (m_position < m_text.size()) {
        // A quote right after a backslash does not close the string; the backslash stays in the
        // token's text.
        if (m_text[m_position] == '"' && (m_position == start || m_text[m_position - 1] != '\\'))
            break;
        ++m_position;
    }
    text = m_text.substr(start, m_position - start);
    if (m_position >= m_text.size())
        return false;
    ++m_position;
    return true;
}

bool Tokenizer::ReadProcedure(std::string_view& text) {
    const std::size_t start = ++m_position;
    int open = 1;
    // Braces nest: each { raises the count and the } that brings it to zero ends the body, so "{ a
    // { b } c }" yields " a { b } c ". Quotes and comments inside are not looked at.
    for (; m_position < m_text.size(); ++m_position) {
        if (m_text[m_position] == '{')
            ++open;
        else if (m_text[m_position] == '}' && --open == 0)
            break;
    }
    text = m_text.substr(start, m_position - start);
    if (m_position >= m_text.size())
        return false;
    ++m_position;
    return true;
}

// Reads letters and digits from start; when a $ has none after it, the word is empty and position
// stays just past the $.
std::string_view Tokenizer::ReadWord(std::size_t start) {
    m_position = start;
    while (m_position < m_text.size() && IsLetterOrDigit(m_text[m_position]))
        ++m_position;
    return m_text.substr(start, m_position - start);
}

}  // namespace ryq
