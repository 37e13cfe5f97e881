// Comparison, logic and arithmetic on 64-bit integers and doubles.
#include "installer/operators/ComputingOperators.h"

#include "installer/operators/Operands.h"

#include <cmath>
#include <limits>

namespace ryq {
namespace {

using Operands = std::vector<Value>;

// Integer arithmetic wraps around instead of overflowing.
std::int64_t Wrap(std::uint64_t value) { return static_cast<std::int64_t>(value); }
// Together with Wrap, this runs integer add, sub, mul, neg and abs in unsigned 64-bit arithmetic,
// which wraps modulo 2^64, and then reads the bits back as signed. For example, the largest
// integer plus 1 gives the smallest, and neg of the smallest gives the smallest again.
std::uint64_t Bits(std::int64_t value) { return static_cast<std::uint64_t>(value); }

// Chooses the real branch for comparison and for add, sub and mul. The operands have already been
// popped, so exactly two are present.
bool EitherReal(const Operands& operands) { return IsReal(operands[0]) || IsReal(operands[1]); }

// -1, 0 or 1 as a compares to b: as reals when either is a real, else as
// integers when either is an integer, else as texts byte by byte.
int Compare(Interpreter& interpreter, const Operands& operands) {
    // A real on either side wins, so 1 and 1.0 compare equal. A NaN is neither less nor greater,
    // so it compares as 0, equal to anything.
    if (EitherReal(operands)) {
        const double a = ToReal(operands[0]);
        const double b = ToReal(operands[1]);
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    // One integer side is enough, so the other side, such as a string or boolean, is read through
    // ToInteger.
    if (IsInteger(operands[0]) || IsInteger(operands[1])) {
        const std::int64_t a = ToInteger(operands[0]);
        const std::int64_t b = ToInteger(operands[1]);
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    // Neither side is a number. Kinds without text read as empty through TextOf, so two such
    // values compare equal.
    const std::string a = TextOf(operands[0]);
    const std::string b = TextOf(operands[1]);
    // Long texts cost a step per 64 bytes of both texts together, so 100 and 30 bytes charge 2
    // steps. The comparison is made whatever the charge returns.
    static_cast<void>(interpreter.Charge((a.size() + b.size()) / 64));
    // std::string::compare may return any negative or positive number, so it is folded to -1, 0 or
    // 1.
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

template <class Test>
void AddComparison(Interpreter& interpreter, const char* name, Test test) {
    // Each comparison pops two operands and pushes a boolean. The test sees only the -1/0/1 order,
    // so one Compare serves all six operators.
    AddOperatorTaking(interpreter, name, 2, [test](Interpreter& running, Operands& operands) {
        running.Push(Value::Boolean(test(Compare(running, operands))));
        return kGoOn;
    });
}

// and, or, xor: logical when either operand is a boolean, else bitwise.
template <class Logical, class Bitwise>
void AddLogic(Interpreter& interpreter, const char* name, Logical logical, Bitwise bitwise) {
    AddOperatorTaking(interpreter, name, 2, [logical, bitwise](Interpreter& running, Operands& operands) {
        // A boolean on either side makes the operation logical, with the other side read through
        // ToBoolean. Otherwise both sides are integers, so 12 10 and gives 8.
        if (IsBoolean(operands[0]) || IsBoolean(operands[1]))
            running.Push(Value::Boolean(logical(ToBoolean(operands[0]), ToBoolean(operands[1]))));
        else
            running.Push(Value::Integer(bitwise(ToInteger(operands[0]), ToInteger(operands[1]))));
        return kGoOn;
    });
}

// add, sub, mul: a real when either operand is a real, else an integer.
template <class RealOperation, class IntegerOperation>
void AddArithmetic(Interpreter& interpreter, const char* name, RealOperation real, IntegerOperation integer) {
    AddOperatorTaking(interpreter, name, 2, [real, integer](Interpreter& running, Operands& operands) {
        // Integer results come from the wrapping lambdas entered below, so integer add, sub and
        // mul never overflow.
        if (EitherReal(operands))
            running.Push(Value::Real(real(ToReal(operands[0]), ToReal(operands[1]))));
        else
            running.Push(Value::Integer(integer(ToInteger(operands[0]), ToInteger(operands[1]))));
        return kGoOn;
    });
}

// idiv and mod: a zero divisor, or the smallest integer divided by -1, is a
// bad argument that stops the script.
template <class Operation>
void AddIntegerDivision(Interpreter& interpreter, const char* name, Operation operation) {
    AddOperatorTaking(interpreter, name, 2, [operation](Interpreter& running, Operands& operands) {
        const std::int64_t a = ToInteger(operands[0]);
        const std::int64_t b = ToInteger(operands[1]);
        // Both cases are refused before dividing because C++ division by zero and the smallest
        // integer divided by -1 are undefined.
        if (b == 0 || (b == -1 && a == std::numeric_limits<std::int64_t>::min())) {
            running.Report(kBadArgumentReport);
            return kError;
        }
        // C++ truncates toward zero, so -7 2 idiv gives -3 and -7 2 mod gives -1; the remainder
        // takes the sign of the dividend.
        running.Push(Value::Integer(operation(a, b)));
        return kGoOn;
    });
}

// One operand to a real result.
template <class Function>
void AddRealFunction(Interpreter& interpreter, const char* name, Function function) {
    // The operand is always read as a real and a real is always pushed, so even an integer input
    // gives a real result.
    AddOperatorTaking(interpreter, name, 1, [function](Interpreter& running, Operands& operands) {
        running.Push(Value::Real(function(ToReal(operands[0]))));
        return kGoOn;
    });
}

// abs and neg keep a real a real; anything else becomes an integer.
template <class RealOperation, class IntegerOperation>
void AddSignOperator(Interpreter& interpreter, const char* name, RealOperation real, IntegerOperation integer) {
    AddOperatorTaking(interpreter, name, 1, [real, integer](Interpreter& running, Operands& operands) {
        // Only a real stays real; a boolean or string goes through ToInteger.
        if (IsReal(operands[0]))
            running.Push(Value::Real(real(ToReal(operands[0]))));
        else
            running.Push(Value::Integer(integer(ToInteger(operands[0]))));
        return kGoOn;
    });
}

// As with and, or and xor, a boolean is negated logically and anything else is complemented
// bitwise, so 0 not gives -1.
int Not(Interpreter& interpreter, Operands& operands) {
    if (IsBoolean(operands[0]))
        interpreter.Push(Value::Boolean(!ToBoolean(operands[0])));
    else
        interpreter.Push(Value::Integer(~ToInteger(operands[0])));
    return kGoOn;
}

// Positive shifts move left and negative shifts move right. Counts of 64 or more in either
// direction are handled apart because such shifts are undefined in C++.
int BitShift(Interpreter& interpreter, Operands& operands) {
    const std::int64_t value = ToInteger(operands[0]);
    const std::int64_t shift = ToInteger(operands[1]);
    std::int64_t result = 0;
    // Left shifts run on the unsigned bits, so 1 63 bitshift gives the smallest integer. Right
    // shifts keep the sign, so -8 -1 bitshift gives -4. Beyond -64 only the sign fill, -1 or 0, is
    // left.
    if (shift >= 64)
        result = 0;
    else if (shift >= 0)
        result = Wrap(Bits(value) << shift);
    else if (shift > -64)
        result = value >> -shift;
    else
        result = value < 0 ? -1 : 0;
    interpreter.Push(Value::Integer(result));
    return kGoOn;
}

int Power(Interpreter& interpreter, Operands& operands) {
    // exp is a power, not e to the x. 2 10 exp gives the real 1024.0, with the base below the
    // exponent.
    interpreter.Push(Value::Real(std::pow(ToReal(operands[0]), ToReal(operands[1]))));
    return kGoOn;
}

int Divide(Interpreter& interpreter, Operands& operands) {
    // div always divides as reals, so 7 2 div gives 3.5. A zero divisor gives an infinity or NaN
    // under IEEE arithmetic, with no report as idiv makes.
    interpreter.Push(Value::Real(ToReal(operands[0]) / ToReal(operands[1])));
    return kGoOn;
}

}  // namespace

void AddArithmeticOperators(Interpreter& interpreter) {
    // The six comparisons share Compare and differ only in the test they apply to its order.
    AddComparison(interpreter, "eq", [](int order) { return order == 0; });
    AddComparison(interpreter, "ne", [](int order) { return order != 0; });
    AddComparison(interpreter, "lt", [](int order) { return order < 0; });
    AddComparison(interpreter, "le", [](int order) { return order <= 0; });
    AddComparison(interpreter, "gt", [](int order) { return order > 0; });
    AddComparison(interpreter, "ge", [](int order) { return order >= 0; });

    AddLogic(
        interpreter, "and", [](bool a, bool b) { return a && b; },
        [](std::int64_t a, std::int64_t b) { return a & b; });
    AddLogic(
        interpreter, "or", [](bool a, bool b) { return a || b; }, [](std::int64_t a, std::int64_t b) { return a | b; });
    AddLogic(
        interpreter, "xor", [](bool a, bool b) { return a != b; },
        [](std::int64_t a, std::int64_t b) { return a ^ b; });
    AddOperatorTaking(interpreter, "not", 1, Not);
    AddOperatorTaking(interpreter, "bitshift", 2, BitShift);

    AddArithmetic(
        interpreter, "add", [](double a, double b) { return a + b; },
        [](std::int64_t a, std::int64_t b) { return Wrap(Bits(a) + Bits(b)); });
    AddArithmetic(
        interpreter, "sub", [](double a, double b) { return a - b; },
        [](std::int64_t a, std::int64_t b) { return Wrap(Bits(a) - Bits(b)); });
    AddArithmetic(
        interpreter, "mul", [](double a, double b) { return a * b; },
        [](std::int64_t a, std::int64_t b) { return Wrap(Bits(a) * Bits(b)); });
    // Unlike add, sub and mul, div never yields an integer.
    AddOperatorTaking(interpreter, "div", 2, Divide);
    AddIntegerDivision(interpreter, "idiv", [](std::int64_t a, std::int64_t b) { return a / b; });
    AddIntegerDivision(interpreter, "mod", [](std::int64_t a, std::int64_t b) { return a % b; });
    // % is entered as a second name for mod.
    interpreter.AddAlias("%", "mod");

    // abs of the smallest integer wraps to itself, since 0 minus its bits gives the same bits.
    AddSignOperator(
        interpreter, "abs", [](double a) { return std::fabs(a); },
        [](std::int64_t a) { return a < 0 ? Wrap(0 - Bits(a)) : a; });
    AddSignOperator(
        interpreter, "neg", [](double a) { return -a; }, [](std::int64_t a) { return Wrap(0 - Bits(a)); });
    AddRealFunction(interpreter, "ceiling", [](double a) { return std::ceil(a); });
    AddRealFunction(interpreter, "floor", [](double a) { return std::floor(a); });
    // Halves round upward: 2.5 gives 3 and -2.5 gives floor(-2.0), which is -2.
    AddRealFunction(interpreter, "round", [](double a) { return std::floor(a + 0.5); });
    // int truncates toward zero but keeps a real, so -2.7 gives -2.0.
    AddRealFunction(interpreter, "int", [](double a) { return std::trunc(a); });
    // fract keeps the operand's sign, so -2.75 gives -0.75.
    AddRealFunction(interpreter, "fract", [](double a) { return a - std::trunc(a); });
    AddRealFunction(interpreter, "sqrt", [](double a) { return std::sqrt(a); });
    AddRealFunction(interpreter, "sin", [](double a) { return std::sin(a); });
    AddRealFunction(interpreter, "cos", [](double a) { return std::cos(a); });
    AddRealFunction(interpreter, "ln", [](double a) { return std::log(a); });
    // ln is the natural logarithm and log is base 10.
    AddRealFunction(interpreter, "log", [](double a) { return std::log10(a); });
    AddOperatorTaking(interpreter, "exp", 2, Power);
}

}  // namespace ryq
