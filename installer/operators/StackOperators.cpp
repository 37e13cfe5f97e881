// The stack operators: they report their errors and let the script go on.
#include "installer/operators/ComputingOperators.h"

#include "installer/script/Interpreter.h"

#include <algorithm>

namespace ryq {
namespace {

// Pops `count` operands; on underflow the report is made and the caller goes on.
bool Take(Interpreter& interpreter, std::size_t count, std::vector<Value>& operands) {
    // PopOperands makes the underflow report, as AddOperatorTaking also relies on. These callers
    // return kGoOn instead of kError, so the script goes on.
    return interpreter.PopOperands(count, operands);
}

int Pop(Interpreter& interpreter) {
    std::vector<Value> operands;
    static_cast<void>(Take(interpreter, 1, operands));
    return kGoOn;
}

int Exchange(Interpreter& interpreter) {
    std::vector<Value> operands;
    if (Take(interpreter, 2, operands)) {
        // Pushing the former top first swaps the pair: a b exch leaves b a.
        interpreter.Push(std::move(operands[1]));
        interpreter.Push(std::move(operands[0]));
    }
    return kGoOn;
}

int Duplicate(Interpreter& interpreter) {
    // dup pops nothing, so it checks for an empty stack itself.
    if (interpreter.StackSize() == 0) {
        interpreter.Report(kUnderflowReport);
        return kGoOn;
    }
    interpreter.Push(interpreter.Peek(0));
    return kGoOn;
}

int Copy(Interpreter& interpreter) {
    std::vector<Value> operands;
    if (!Take(interpreter, 1, operands))
        return kGoOn;
    // The top count items are duplicated in order: a b c 2 copy leaves a b c b c, and 0 copy
    // changes nothing.
    const std::int64_t count = ToInteger(operands[0]);
    if (count < 0) {
        interpreter.Report(kBadArgumentReport);
        return kGoOn;
    }
    const auto size = static_cast<std::uint64_t>(interpreter.StackSize());
    if (static_cast<std::uint64_t>(count) > size) {
        interpreter.Report(kUnderflowReport);
        return kGoOn;
    }
    // Each copied item costs a step, and MakeRoom is asked before anything is pushed. If either
    // refuses, the stack stays as it was once the count was popped.
    if (!interpreter.Charge(static_cast<std::uint64_t>(count)))
        return kGoOn;
    if (!interpreter.MakeRoom(static_cast<std::size_t>(count)))
        return kGoOn;
    std::vector<Value>& stack = interpreter.Stack();
    const std::size_t first = stack.size() - static_cast<std::size_t>(count);
    // Reserving first means push_back never reallocates while it reads an element of the same
    // vector.
    stack.reserve(stack.size() + static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i)
        stack.push_back(stack[first + i]);
    return kGoOn;
}

int Index(Interpreter& interpreter) {
    std::vector<Value> operands;
    if (!Take(interpreter, 1, operands))
        return kGoOn;
    const std::int64_t depth = ToInteger(operands[0]);
    // Depth 0 is the top, so a b c 2 index pushes a. The depth itself was popped before the bound
    // is checked.
    if (depth < 0 || static_cast<std::uint64_t>(depth) >= interpreter.StackSize()) {
        interpreter.Report(kBadArgumentReport);
        return kGoOn;
    }
    interpreter.Push(interpreter.Peek(static_cast<std::size_t>(depth)));
    return kGoOn;
}

int Roll(Interpreter& interpreter) {
    std::vector<Value> operands;
    if (!Take(interpreter, 2, operands))
        return kGoOn;
    const std::int64_t count = ToInteger(operands[0]);
    const std::int64_t places = ToInteger(operands[1]);
    // count may equal the stack size, so the whole stack can be rolled.
    if (count < 0 || static_cast<std::uint64_t>(count) > interpreter.StackSize()) {
        interpreter.Report(kBadArgumentReport);
        return kGoOn;
    }
    if (count == 0)
        return kGoOn;
    // places is reduced modulo count and made non-negative. With count 3, places -1 gives shift 2
    // and places 4 gives shift 1.
    std::int64_t shift = places % count;
    if (shift < 0)
        shift += count;
    std::vector<Value>& stack = interpreter.Stack();
    const auto first = stack.end() - count;
    // Moves the top shift items to the bottom of the window, so a b c 3 1 roll leaves c a b.
    std::rotate(first, stack.end() - shift, stack.end());
    return kGoOn;
}

int Count(Interpreter& interpreter) {
    interpreter.Push(Value::Integer(static_cast<std::int64_t>(interpreter.StackSize())));
    return kGoOn;
}

int Clear(Interpreter& interpreter) {
    // clear removes marks too and costs no steps.
    interpreter.Stack().clear();
    return kGoOn;
}

int Mark(Interpreter& interpreter) {
    interpreter.Push(Value::Mark());
    return kGoOn;
}

// The position of the topmost mark, or the stack's size when there is none.
std::size_t TopmostMark(const std::vector<Value>& stack) {
    const auto mark = std::find_if(stack.rbegin(), stack.rend(),
                                   [](const Value& value) { return value.Type() == ValueType::kMark; });
    // Turns the reverse iterator into a forward index: a mark on top of a 3-item stack gives 2.
    return mark == stack.rend() ? stack.size() : static_cast<std::size_t>(stack.rend() - mark) - 1;
}

int ClearToMark(Interpreter& interpreter) {
    std::vector<Value>& stack = interpreter.Stack();
    const std::size_t mark = TopmostMark(stack);
    // With no mark, the whole stack is cleared; with one, the mark and everything above it go.
    stack.erase(mark == stack.size() ? stack.begin() : stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
    return kGoOn;
}

int CountToMark(Interpreter& interpreter) {
    const std::vector<Value>& stack = interpreter.Stack();
    const std::size_t mark = TopmostMark(stack);
    if (mark == stack.size()) {
        interpreter.Report(kUnderflowReport);
        return kGoOn;
    }
    // Counts the items above the mark, not the mark itself: mark b c counttomark pushes 2.
    interpreter.Push(Value::Integer(static_cast<std::int64_t>(stack.size() - mark - 1)));
    return kGoOn;
}

}  // namespace

void AddStackOperators(Interpreter& interpreter) {
    interpreter.AddOperator("pop", Pop);
    interpreter.AddOperator("exch", Exchange);
    interpreter.AddOperator("dup", Duplicate);
    interpreter.AddOperator("copy", Copy);
    interpreter.AddOperator("index", Index);
    interpreter.AddOperator("roll", Roll);
    interpreter.AddOperator("count", Count);
    interpreter.AddOperator("clear", Clear);
    interpreter.AddOperator("mark", Mark);
    interpreter.AddOperator("cleartomark", ClearToMark);
    interpreter.AddOperator("counttomark", CountToMark);
}

}  // namespace ryq
