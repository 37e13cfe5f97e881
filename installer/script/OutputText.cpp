// Output texts and the checked formatter.
#include "installer/script/OutputText.h"

#include "installer/script/Interpreter.h"

#include <cinttypes>
#include <cstdio>
#include <optional>

namespace ryq {
namespace {

enum class ArgumentKind { kText, kInteger, kReal };

// One conversion of a format text, checked and rebuilt.
struct Conversion {
    std::size_t begin = 0;  // where its '%' stands
    std::size_t end = 0;    // just past its letter
    std::string flags;
    int width = -1;      // -1: none
    int precision = -1;  // -1: none
    char letter = '\0';
    ArgumentKind kind = ArgumentKind::kText;
};

bool IsFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }
bool IsLengthLetter(char c) { return c == 'h' || c == 'l' || c == 'L' || c == 'q' || c == 'j' || c == 'z' || c == 't'; }

std::optional<ArgumentKind> KindOfLetter(char letter) {
    switch (letter) {
    case 'e':
    case 'f':
    case 'g':
    case 'G':
        return ArgumentKind::kReal;
    case 'X':
    case 'c':
    case 'd':
    case 'i':
    case 'o':
    case 'x':
        return ArgumentKind::kInteger;
    case 's':
        return ArgumentKind::kText;
    default:
        return std::nullopt;
    }
}

// Reads decimal digits at position into number; false when they exceed the limit.
bool ReadField(std::string_view text, std::size_t& position, int& number) {
    number = 0;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
        number = number * 10 + (text[position] - '0');
        if (number > kMaxFieldWidth)
            return false;
        ++position;
    }
    return true;
}

// The conversion that begins at position (a '%' that is not part of "%%"),
// or none when it is not one that is honoured.
std::optional<Conversion> ParseConversion(std::string_view text, std::size_t position) {
    Conversion conversion;
    conversion.begin = position++;
    while (position < text.size() && IsFlag(text[position]))
        conversion.flags += text[position++];
    if (position < text.size() && text[position] >= '0' && text[position] <= '9') {
        if (!ReadField(text, position, conversion.width))
            return std::nullopt;
    }
    if (position < text.size() && text[position] == '.') {
        ++position;
        if (!ReadField(text, position, conversion.precision))
            return std::nullopt;
    }
    if (text.substr(position, 3) == "I64" || text.substr(position, 3) == "I32")
        position += 3;
    while (position < text.size() && IsLengthLetter(text[position]))
        ++position;
    if (position >= text.size())
        return std::nullopt;
    const std::optional<ArgumentKind> kind = KindOfLetter(text[position]);
    if (!kind)
        return std::nullopt;
    conversion.letter = text[position];
    conversion.kind = *kind;
    conversion.end = position + 1;
    return conversion;
}

// The first honoured conversion of a format text.
std::optional<Conversion> FirstConversion(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        if (auto conversion = ParseConversion(text, i))
            return conversion;
    }
    return std::nullopt;
}

// Our own format for the conversion: flags, width and precision as checked,
// the letter, and the length that matches the argument we pass.
std::string RebuiltFormat(const Conversion& conversion) {
    std::string format = "%" + conversion.flags;
    if (conversion.width >= 0)
        format += std::to_string(conversion.width);
    if (conversion.precision >= 0)
        format += "." + std::to_string(conversion.precision);
    if (conversion.kind == ArgumentKind::kInteger && conversion.letter != 'c')
        format += "ll";
    format += conversion.letter;
    return format;
}

template <class Argument>
std::string Printed(const std::string& format, Argument argument) {
    const int length = std::snprintf(nullptr, 0, format.c_str(), argument);
    if (length <= 0)
        return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, format.c_str(), argument);
    return text;
}

// The text of a real for an s conversion or an output text: by `numberfmt`
// when the script defined one that formats a number, else by "%f".
std::string RealText(Interpreter& interpreter, double real) {
    const Value* entry = interpreter.Names().Find("numberfmt");
    if (entry != nullptr) {
        if (const std::optional<std::string> format = ToText(*entry)) {
            const std::optional<Conversion> conversion = FirstConversion(*format);
            // A text conversion would come back here; it gets "%f" instead.
            if (conversion && conversion->kind != ArgumentKind::kText)
                return FormatValue(interpreter, Value::Real(real), *format);
        }
    }
    return Printed("%f", real);
}

std::string FormattedArgument(Interpreter& interpreter, const Conversion& conversion, const Value& value) {
    const std::string format = RebuiltFormat(conversion);
    switch (conversion.kind) {
    case ArgumentKind::kReal:
        return Printed(format, ToReal(value));
    case ArgumentKind::kInteger:
        if (conversion.letter == 'c')
            return Printed(format, static_cast<int>(static_cast<unsigned char>(ToInteger(value))));
        return Printed(format, static_cast<long long>(ToInteger(value)));
    case ArgumentKind::kText: {
        std::string text;
        if (IsReal(value))
            text = RealText(interpreter, Resolve(value).RealPayload());
        else
            text = ToText(value).value_or(std::string());
        return Printed(format, text.c_str());
    }
    }
    return {};
}

// Appends text without "%%" pairs doubled.
void AppendLiteral(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%')
            ++i;
    }
}

void AppendOutputText(Interpreter& interpreter, const Value& value, std::string& out);

void AppendArray(Interpreter& interpreter, const Value& array, std::string& out) {
    const Value* separatorEntry = interpreter.Names().Find("numbersep");
    const std::string separator = separatorEntry ? ToText(*separatorEntry).value_or(std::string()) : std::string(" ");
    const Value* previous = nullptr;
    for (const Value& item : array.Items()) {
        if (out.size() > kMaxOutputText || !interpreter.Charge(1))
            return;
        if (previous != nullptr && !IsString(*previous) && !IsString(item))
            out += separator;
        AppendOutputText(interpreter, item, out);
        previous = &item;
    }
}

// A reference is not followed here: it shows its text, which converts its
// target (a real with twelve decimals).
void AppendOutputText(Interpreter& interpreter, const Value& value, std::string& out) {
    switch (value.Type()) {
    case ValueType::kReal:
        out += RealText(interpreter, value.RealPayload());
        return;
    case ValueType::kArray:
        AppendArray(interpreter, value, out);
        return;
    default:
        if (const std::optional<std::string> text = ToText(value))
            out += *text;
        else
            out += "<null>";
        return;
    }
}

}  // namespace

std::string FormatValue(Interpreter& interpreter, const Value& value, std::string_view format) {
    const std::optional<Conversion> conversion = FirstConversion(format);
    std::string out;
    if (!conversion) {
        AppendLiteral(out, format);
        return out;
    }
    AppendLiteral(out, format.substr(0, conversion->begin));
    out += FormattedArgument(interpreter, *conversion, value);
    AppendLiteral(out, format.substr(conversion->end));
    return out;
}

std::string OutputText(Interpreter& interpreter, const Value& value) {
    std::string out;
    AppendOutputText(interpreter, value, out);
    if (out.size() > kMaxOutputText)
        out.resize(kMaxOutputText);
    return out;
}

std::string ApplyEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size())
            break;
        switch (text[i]) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        default:
            out += text[i];
            break;
        }
    }
    return out;
}

}  // namespace ryq
