// The control operators: definitions, conditions, loops and execution.
#include "installer/operators/ComputingOperators.h"

#include "installer/operators/Operands.h"

#include <limits>

namespace ryq {
namespace {

// What a loop does with the code of one pass of its procedure: code 2 ends
// the loop, which then gives 0; any other non-zero code ends it and passes on.
bool EndsLoop(int code, int& result) {
    // kGoOn lets the loop continue. kExit, from the exit operator, ends only the innermost loop
    // and becomes kGoOn, so the script goes on after it. kError and kQuit end the loop and pass
    // upward unchanged.
    if (code == kGoOn)
        return false;
    result = code == kExit ? kGoOn : code;
    return true;
}

// One pass of a loop's procedure. Each pass costs a step, so that even a loop
// over an empty procedure meets the step limit.
bool RunPass(Interpreter& interpreter, const Value& procedure, int& result) {
    // The step is charged before the procedure runs. Once the limit is used up, the loop ends with
    // kError even if its procedure does nothing.
    if (!interpreter.Charge(1)) {
        result = kError;
        return true;
    }
    return EndsLoop(interpreter.RunValue(procedure), result);
}

int Define(Interpreter& interpreter, std::vector<Value>& operands) {
    const std::optional<std::string> name = ToText(operands[0]);
    // A name that is not text, or is empty, gives kError with no report made here.
    if (!name || name->empty())
        return kError;
    // Defining costs one step per character of the name.
    if (!interpreter.Charge(name->size()))
        return kError;
    static_cast<void>(interpreter.Names().Define(*name, std::move(operands[1])));
    return kGoOn;
}

int Step(Interpreter& interpreter, const Value& name, std::int64_t by) {
    const std::optional<std::string> text = ToText(name);
    // inc and dec change only a name already defined; an undefined name, or one that is not text,
    // gives kError.
    Value* entry = text ? interpreter.Names().Find(*text) : nullptr;
    if (entry == nullptr)
        return kError;
    // Wrapping arithmetic: the largest integer plus one is the smallest.
    *entry = Value::Integer(
        static_cast<std::int64_t>(static_cast<std::uint64_t>(ToInteger(*entry)) + static_cast<std::uint64_t>(by)));
    return kGoOn;
}

int If(Interpreter& interpreter, std::vector<Value>& operands) {
    // The procedure's own code is passed up, so an exit or quit inside an if reaches the enclosing
    // loop or run.
    return ToBoolean(operands[0]) ? interpreter.RunValue(operands[1]) : kGoOn;
}

int IfElse(Interpreter& interpreter, std::vector<Value>& operands) {
    return interpreter.RunValue(ToBoolean(operands[0]) ? operands[1] : operands[2]);
}

// The test is always control <= limit, whatever the sign of step, and added steps can gather
// rounding error. With 0 0.1 1, the pass for 1.0 may or may not run. A step of zero or below from
// a start at or below the limit ends only through the step limit.
int RealFor(Interpreter& interpreter, std::vector<Value>& operands) {
    const double step = ToReal(operands[1]);
    const double limit = ToReal(operands[2]);
    int result = kGoOn;
    for (double control = ToReal(operands[0]); control <= limit; control += step) {
        interpreter.Push(Value::Real(control));
        if (RunPass(interpreter, operands[3], result))
            return result;
    }
    return kGoOn;
}

int For(Interpreter& interpreter, std::vector<Value>& operands) {
    // Only the start and the step choose the real form; a real limit alone is truncated through
    // ToInteger.
    if (IsReal(operands[0]) || IsReal(operands[1]))
        return RealFor(interpreter, operands);
    const std::int64_t step = ToInteger(operands[1]);
    const std::int64_t limit = ToInteger(operands[2]);
    int result = kGoOn;
    // The loop runs while control <= limit whatever the sign of step. So 10 -1 1 runs no pass,
    // while 1 -1 10 keeps going down until the step limit or the range check ends it.
    for (std::int64_t control = ToInteger(operands[0]); control <= limit;) {
        interpreter.Push(Value::Integer(control));
        if (RunPass(interpreter, operands[3], result))
            return result;
        // A control value that would leave the integer range ends the loop.
        if ((step > 0 && control > std::numeric_limits<std::int64_t>::max() - step) ||
            (step < 0 && control < std::numeric_limits<std::int64_t>::min() - step))
            break;
        control += step;
    }
    return kGoOn;
}

int ForEach(Interpreter& interpreter, std::vector<Value>& operands) {
    // Anything that is not an array after Resolve is skipped without a report. Each item is pushed
    // before its pass.
    const Value array = Resolve(operands[0]);
    if (array.Type() != ValueType::kArray)
        return kGoOn;
    int result = kGoOn;
    for (const Value& item : array.Items()) {
        interpreter.Push(item);
        if (RunPass(interpreter, operands[1], result))
            return result;
    }
    return kGoOn;
}

int Repeat(Interpreter& interpreter, std::vector<Value>& operands) {
    int result = kGoOn;
    // A count of zero or below runs no pass.
    for (std::int64_t count = ToInteger(operands[0]); count > 0; --count) {
        if (RunPass(interpreter, operands[1], result))
            return result;
    }
    return kGoOn;
}

int Loop(Interpreter& interpreter, std::vector<Value>& operands) {
    int result = kGoOn;
    // Only exit, an error, quit or the step limit ends the loop. Its result is whatever EndsLoop
    // set.
    while (!RunPass(interpreter, operands[0], result)) {
    }
    return result;
}

int Execute(Interpreter& interpreter, std::vector<Value>& operands) { return interpreter.RunValue(operands[0]); }

}  // namespace

void AddControlOperators(Interpreter& interpreter) {
    AddOperatorTaking(interpreter, "def", 2, Define);
    AddOperatorTaking(interpreter, "inc", 1,
                      [](Interpreter& running, std::vector<Value>& operands) { return Step(running, operands[0], 1); });
    AddOperatorTaking(interpreter, "dec", 1, [](Interpreter& running, std::vector<Value>& operands) {
        return Step(running, operands[0], -1);
    });
    AddOperatorTaking(interpreter, "if", 2, If);
    AddOperatorTaking(interpreter, "ifelse", 3, IfElse);
    AddOperatorTaking(interpreter, "for", 4, For);
    AddOperatorTaking(interpreter, "foreach", 2, ForEach);
    AddOperatorTaking(interpreter, "repeat", 2, Repeat);
    AddOperatorTaking(interpreter, "loop", 1, Loop);
    // exit and quit take no operands, so they are entered directly; they only return the codes
    // that loops and the run act on.
    interpreter.AddOperator("exit", [](Interpreter&) { return kExit; });
    interpreter.AddOperator("quit", [](Interpreter&) { return kQuit; });
    AddOperatorTaking(interpreter, "exec", 1, Execute);
}

}  // namespace ryq
