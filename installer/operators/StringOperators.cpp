// The string operators. Positions and counts outside a string are clamped to
// it: a part that lies outside is empty, a character outside reads as 0 and
// is not written.
#include "installer/operators/ComputingOperators.h"

#include "installer/operators/Operands.h"

#include <algorithm>
#include <cctype>

namespace ryq {
namespace {

using Operands = std::vector<Value>;

// A count or position clamped to 0..limit.
std::size_t Clamp(std::int64_t value, std::size_t limit) {
    // Negative values become 0 and values past the limit become the limit, so no int64 wraps when
    // cast to size_t.
    if (value <= 0)
        return 0;
    return static_cast<std::uint64_t>(value) > limit ? limit : static_cast<std::size_t>(value);
}

// Kinds without text become an empty string, and PushText may refuse a text that is too long.
int MakeString(Interpreter& interpreter, Operands& operands) { return PushText(interpreter, TextOf(operands[0])); }

int MakeInteger(Interpreter& interpreter, Operands& operands) {
    interpreter.Push(Value::Integer(ToInteger(operands[0])));
    return kGoOn;
}

// A new string with room for n characters holds no text yet.
int NewString(Interpreter& interpreter, Operands&) { return PushText(interpreter, std::string()); }

int Left(Interpreter& interpreter, Operands& operands) {
    const std::string text = TextOf(operands[0]);
    // A count past the end gives the whole text: abc 10 strleft gives abc.
    return PushText(interpreter, text.substr(0, Clamp(ToInteger(operands[1]), text.size())));
}

int Middle(Interpreter& interpreter, Operands& operands) {
    const std::string text = TextOf(operands[0]);
    const std::size_t start = Clamp(ToInteger(operands[1]), text.size());
    // The count is clamped to what remains after start. So hello 3 10 strmid gives lo, and a start
    // past the end gives an empty text.
    return PushText(interpreter, text.substr(start, Clamp(ToInteger(operands[2]), text.size() - start)));
}

int Right(Interpreter& interpreter, Operands& operands) {
    const std::string text = TextOf(operands[0]);
    const std::size_t count = Clamp(ToInteger(operands[1]), text.size());
    // hello 2 strright gives lo; a negative count gives an empty text.
    return PushText(interpreter, text.substr(text.size() - count));
}

int Concatenate(Interpreter& interpreter, Operands& operands) {
    const std::string first = TextOf(operands[0]);
    const std::string second = TextOf(operands[1]);
    // This is checked before joining so that an oversized text is never built.
    if (first.size() + second.size() > Interpreter::kMaxTextLength) {
        interpreter.Report(kBadArgumentReport);
        return kError;
    }
    return PushText(interpreter, first + second);
}

int Length(Interpreter& interpreter, Operands& operands) {
    interpreter.Push(Value::Integer(static_cast<std::int64_t>(TextOf(operands[0]).size())));
    return kGoOn;
}

// Each byte goes to Convert as unsigned char, as toupper and tolower require; the result follows
// the C locale in force.
template <int (*Convert)(int)>
int ChangeCase(Interpreter& interpreter, Operands& operands) {
    std::string text = TextOf(operands[0]);
    for (char& c : text)
        c = static_cast<char>(Convert(static_cast<unsigned char>(c)));
    return PushText(interpreter, std::move(text));
}

int Get(Interpreter& interpreter, Operands& operands) {
    const std::string text = TextOf(operands[0]);
    const std::int64_t position = ToInteger(operands[1]);
    std::int64_t code = 0;
    if (position >= 0 && static_cast<std::uint64_t>(position) < text.size())
        code = static_cast<signed char>(text[static_cast<std::size_t>(position)]);
    interpreter.Push(Value::Integer(code));
    return kGoOn;
}

int Put(Interpreter& interpreter, Operands& operands) {
    std::string text = TextOf(operands[0]);
    const std::int64_t position = ToInteger(operands[1]);
    if (position >= 0 && static_cast<std::uint64_t>(position) < text.size())
        text[static_cast<std::size_t>(position)] = static_cast<char>(ToInteger(operands[2]));
    return PushText(interpreter, std::move(text));
}

int Find(Interpreter& interpreter, Operands& operands) {
    const std::string text = TextOf(operands[0]);
    const std::string wanted = TextOf(operands[1]);
    const std::int64_t start = ToInteger(operands[2]);
    std::int64_t found = -1;
    // A start past the end finds nothing, and a negative start searches from 0. An empty wanted
    // text with start equal to the length is found at the length.
    if (start <= static_cast<std::int64_t>(text.size())) {
        const std::size_t at = text.find(wanted, Clamp(start, text.size()));
        if (at != std::string::npos)
            found = static_cast<std::int64_t>(at);
    }
    // The search costs a step per 64 bytes of the text, charged whether or not anything was found.
    static_cast<void>(interpreter.Charge(text.size() / 64));
    interpreter.Push(Value::Integer(found));
    return kGoOn;
}

}  // namespace

void AddStringOperators(Interpreter& interpreter) {
    AddOperatorTaking(interpreter, "mkstring", 1, MakeString);
    AddOperatorTaking(interpreter, "mkint", 1, MakeInteger);
    AddOperatorTaking(interpreter, "string", 1, NewString);
    AddOperatorTaking(interpreter, "strleft", 2, Left);
    AddOperatorTaking(interpreter, "strmid", 3, Middle);
    AddOperatorTaking(interpreter, "strright", 2, Right);
    AddOperatorTaking(interpreter, "strcat", 2, Concatenate);
    AddOperatorTaking(interpreter, "strlen", 1, Length);
    AddOperatorTaking(interpreter, "strupr", 1, ChangeCase<std::toupper>);
    AddOperatorTaking(interpreter, "strlwr", 1, ChangeCase<std::tolower>);
    AddOperatorTaking(interpreter, "strget", 2, Get);
    AddOperatorTaking(interpreter, "strput", 3, Put);
    AddOperatorTaking(interpreter, "strfind", 3, Find);
}

}  // namespace ryq
