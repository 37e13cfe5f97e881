// The values of the setup-script language: a type code and its payload, with
// the conversions every operator applies to its operands.
//
// Texts and arrays are immutable and shared between copies, so copying a
// value is cheap and still behaves as a copy of its contents.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ryq {

class Interpreter;

// Type codes as scripts and stored values know them; 8 is reserved.
enum class ValueType : std::uint8_t {
    kNone = 0,       // the value of a failed query
    kName = 1,       // made by the $ token
    kString = 2,     // made by the string token and by operators
    kProcedure = 3,  // source text, made by the { token
    kInteger = 4,    // signed 64-bit
    kBoolean = 5,
    kReal = 6,  // double
    kArray = 7,
    kMark = 9,       // made by `mark` and by [
    kOperator = 10,  // a native handler
    kReference = 11  // a link to a dictionary entry's value, made by the & prefix
};

// A built-in word: its own name, used in its error reports, and its handler,
// which returns the run code (0 go on, 1 error, 2 exit, 3 quit).
struct Operator {
    std::string name;
    std::function<int(Interpreter&)> handler;
};

class Value;

// The items of an array and how deeply arrays nest inside it (1 for an array
// without arrays among its items).
struct ArrayItems {
    std::vector<Value> items;
    std::size_t depth = 1;
};

class Value {
public:
    Value() = default;

    static Value Name(std::string text);
    static Value String(std::string text);
    static Value Procedure(std::string text);
    static Value Integer(std::int64_t value);
    static Value Boolean(bool value);
    static Value Real(double value);
    // The depth of the new array is computed from its items.
    static Value Array(std::vector<Value> items);
    static Value Mark();
    static Value OperatorValue(const Operator* op);
    // A link to a value held elsewhere (a dictionary entry), which outlives it.
    static Value Reference(const Value* target);

    ValueType Type() const { return m_type; }
    bool HasText() const { return m_text != nullptr; }
    // The text of a name, string or procedure; empty for other kinds.
    std::string_view Text() const { return m_text ? std::string_view(*m_text) : std::string_view(); }
    // The shared text, so that a running procedure keeps its text alive.
    const std::shared_ptr<const std::string>& SharedText() const { return m_text; }
    std::int64_t IntegerPayload() const { return m_integer; }
    double RealPayload() const { return m_real; }
    // The items of an array; empty for other kinds.
    const std::vector<Value>& Items() const;
    std::size_t ArrayDepth() const { return m_array ? m_array->depth : 0; }
    const Operator* OperatorPayload() const { return m_operator; }
    const Value* ReferenceTarget() const { return m_target; }

private:
    ValueType m_type = ValueType::kNone;
    std::int64_t m_integer = 0;  // integer, and boolean as 0 or 1
    double m_real = 0.0;
    std::shared_ptr<const std::string> m_text;
    std::shared_ptr<const ArrayItems> m_array;
    const Operator* m_operator = nullptr;
    const Value* m_target = nullptr;
};

// The value a reference finally links to; the value itself when it is no
// reference. A chain of more than 256 links (a reference that links to itself)
// gives none.
const Value& Resolve(const Value& value);

// Conversions. A string is read as a number token; a reference converts its target.
std::int64_t ToInteger(const Value& value);
double ToReal(const Value& value);
bool ToBoolean(const Value& value);
// A name, string or procedure gives its text, an integer its decimal form, a
// real twelve decimals, a boolean "true" or "false"; other kinds have none.
std::optional<std::string> ToText(const Value& value);

// Whether the value, after following references, is a real or an integer.
bool IsReal(const Value& value);
bool IsInteger(const Value& value);
bool IsBoolean(const Value& value);
bool IsString(const Value& value);

}  // namespace ryq
