// Values and their conversions.
#include "installer/script/Value.h"

#include "installer/script/Tokenizer.h"

#include <cinttypes>
#include <cstdio>

namespace ryq {
namespace {

// Longest chain of references followed before giving up.
constexpr int kMaxReferenceLinks = 256;

// A static value of type kNone, so Resolve can hand back a reference that stays valid when a chain
// cannot be followed.
const Value& NoValue() {
    static const Value none;
    return none;
}

// The number a text reads as when it is taken as a number token.
Value NumberOfText(std::string_view text) {
    // Only the leading number token counts: "12abc" reads 12 and "abc" reads 0, because ReadNumber
    // stops at the first character that is no digit.
    std::size_t position = 0;
    return ReadNumber(text, position);
}

}  // namespace

Value Value::Name(std::string text) {
    Value value;
    value.m_type = ValueType::kName;
    value.m_text = std::make_shared<const std::string>(std::move(text));
    return value;
}

Value Value::String(std::string text) {
    // String and Procedure build a name and change only its type code, so all three hold their
    // text in the same shared way.
    Value value = Name(std::move(text));
    value.m_type = ValueType::kString;
    return value;
}

Value Value::Procedure(std::string text) {
    Value value = Name(std::move(text));
    value.m_type = ValueType::kProcedure;
    return value;
}

Value Value::Integer(std::int64_t number) {
    Value value;
    value.m_type = ValueType::kInteger;
    value.m_integer = number;
    return value;
}

Value Value::Boolean(bool truth) {
    Value value;
    value.m_type = ValueType::kBoolean;
    value.m_integer = truth ? 1 : 0;
    return value;
}

Value Value::Real(double number) {
    Value value;
    value.m_type = ValueType::kReal;
    value.m_real = number;
    return value;
}

Value Value::Array(std::vector<Value> items) {
    auto array = std::make_shared<ArrayItems>();
    // Depth is one more than the deepest nested array among the items: [[1] 2] holds an array of
    // depth 1 and so has depth 2; without arrays among the items it stays 1.
    for (const Value& item : items) {
        if (item.m_array && item.m_array->depth + 1 > array->depth)
            array->depth = item.m_array->depth + 1;
    }
    // The items are moved in only after the loop above has read them.
    array->items = std::move(items);
    Value value;
    value.m_type = ValueType::kArray;
    value.m_array = std::move(array);
    return value;
}

Value Value::Mark() {
    Value value;
    value.m_type = ValueType::kMark;
    return value;
}

Value Value::OperatorValue(const Operator* op) {
    Value value;
    value.m_type = ValueType::kOperator;
    value.m_operator = op;
    return value;
}

Value Value::Reference(const Value* target) {
    Value value;
    value.m_type = ValueType::kReference;
    value.m_target = target;
    return value;
}

const std::vector<Value>& Value::Items() const {
    static const std::vector<Value> empty;
    return m_array ? m_array->items : empty;
}

const Value& Resolve(const Value& value) {
    const Value* current = &value;
    // Each pass follows one link; reaching kMaxReferenceLinks links, or a null target, gives
    // NoValue, so a reference that links to itself stops after 256 steps.
    for (int links = 0; current->Type() == ValueType::kReference; ++links) {
        if (links == kMaxReferenceLinks || current->ReferenceTarget() == nullptr)
            return NoValue();
        current = current->ReferenceTarget();
    }
    return *current;
}

std::int64_t ToInteger(const Value& original) {
    const Value& value = Resolve(original);
    switch (value.Type()) {
    case ValueType::kInteger:
    case ValueType::kBoolean:
        return value.IntegerPayload();
    case ValueType::kReal: {
        const double real = value.RealPayload();
        // Truncation toward zero; values outside the integer range saturate
        // instead of being undefined.
        if (!(real == real))
            return 0;
        // The constant rounds to 2^63 as a double, so every real at or above it saturates before
        // the cast, which would be undefined for such values.
        if (real >= 9223372036854775807.0)
            return INT64_MAX;
        if (real <= -9223372036854775808.0)
            return INT64_MIN;
        // Inside the range the cast truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<std::int64_t>(real);
    }
    case ValueType::kString:
        // The string's number token is converted again, so "2.9" gives 2 and "0x10" gives 16.
        return ToInteger(NumberOfText(value.Text()));
    default:
        return 0;
    }
}

double ToReal(const Value& original) {
    const Value& value = Resolve(original);
    switch (value.Type()) {
    case ValueType::kInteger:
    case ValueType::kBoolean:
        return static_cast<double>(value.IntegerPayload());
    case ValueType::kReal:
        return value.RealPayload();
    case ValueType::kString:
        return ToReal(NumberOfText(value.Text()));
    default:
        return 0.0;
    }
}

bool ToBoolean(const Value& original) {
    const Value& value = Resolve(original);
    switch (value.Type()) {
    case ValueType::kName:
        return true;
    case ValueType::kString:
        // A string is true only when its number token is nonzero: "0" and "abc" are false, "5" is
        // true. A name is true whatever its text; every kind not listed, procedures included, is
        // false.
        return ToBoolean(NumberOfText(value.Text()));
    case ValueType::kInteger:
    case ValueType::kBoolean:
        return value.IntegerPayload() != 0;
    case ValueType::kReal:
        return value.RealPayload() != 0.0;
    default:
        return false;
    }
}

std::optional<std::string> ToText(const Value& original) {
    const Value& value = Resolve(original);
    char buffer[64];
    switch (value.Type()) {
    case ValueType::kName:
    case ValueType::kString:
    case ValueType::kProcedure:
        return std::string(value.Text());
    case ValueType::kInteger:
        // Sixty-four bytes hold any 64-bit integer in decimal, which needs at most 20 characters
        // with its sign.
        std::snprintf(buffer, sizeof buffer, "%" PRId64, value.IntegerPayload());
        return std::string(buffer);
    case ValueType::kReal: {
        // A real's text may be long (1e300 has over 300 digits).
        const int length = std::snprintf(nullptr, 0, "%.12f", value.RealPayload());
        std::string text(static_cast<std::size_t>(length), '\0');
        std::snprintf(text.data(), text.size() + 1, "%.12f", value.RealPayload());
        return text;
    }
    case ValueType::kBoolean:
        return std::string(value.IntegerPayload() ? "true" : "false");
    default:
        return std::nullopt;
    }
}

// Each test resolves references first, so a reference to a real counts as a real, and a broken
// chain counts as none of these.
bool IsReal(const Value& value) { return Resolve(value).Type() == ValueType::kReal; }
bool IsInteger(const Value& value) { return Resolve(value).Type() == ValueType::kInteger; }
bool IsBoolean(const Value& value) { return Resolve(value).Type() == ValueType::kBoolean; }
bool IsString(const Value& value) { return Resolve(value).Type() == ValueType::kString; }

}  // namespace ryq
