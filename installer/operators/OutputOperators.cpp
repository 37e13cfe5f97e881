// Console and message output, input, formatting and time.
#include "installer/operators/ComputingOperators.h"

#include "installer/operators/Operands.h"
#include "installer/script/OutputText.h"
#include "platform/Clock.h"

#include <limits>

namespace ryq {
namespace {

using Operands = std::vector<Value>;

// `gets` reads into a 256-byte buffer: at most 255 characters of a line.
constexpr std::size_t kInputLineCharacters = 255;

// print passes the text through ApplyEscapes first; printnf, below, writes OutputText's result
// unchanged.
int Print(Interpreter& interpreter, Operands& operands) {
    interpreter.Host().WriteOutput(ApplyEscapes(OutputText(interpreter, operands[0])));
    return kGoOn;
}

int PrintAsIs(Interpreter& interpreter, Operands& operands) {
    interpreter.Host().WriteOutput(OutputText(interpreter, operands[0]));
    return kGoOn;
}

int Gets(Interpreter& interpreter) {
    // If the host gives no line, an empty string is pushed and the script goes on.
    interpreter.Push(Value::String(interpreter.Host().ReadInputLine(kInputLineCharacters).value_or(std::string())));
    return kGoOn;
}

int MessageBox(Interpreter& interpreter, Operands& operands) {
    interpreter.Host().ShowMessage(OutputText(interpreter, operands[0]), kMessageCaption);
    return kGoOn;
}

// A format that is not a string is reported and nothing is pushed.
int Format(Interpreter& interpreter, Operands& operands) {
    // The operands are already popped, so a wrong format leaves the stack two items shorter and
    // returns kGoOn.
    if (!IsString(operands[1])) {
        interpreter.Report(kStringExpectedReport);
        return kGoOn;
    }
    // The formatted text goes through PushText, so a result over the text limit stops the script.
    return PushText(interpreter, FormatValue(interpreter, operands[0], Resolve(operands[1]).Text()));
}

int Timer(Interpreter& interpreter) {
    interpreter.Push(Value::Integer(platform::GetTickCount()));
    return kGoOn;
}

int TimeT(Interpreter& interpreter) {
    interpreter.Push(Value::Integer(static_cast<std::int64_t>(platform::WallTime())));
    return kGoOn;
}

int CTime(Interpreter& interpreter) {
    interpreter.Push(Value::String(CTimeText(platform::WallTime())));
    return kGoOn;
}

int Sleep(Interpreter& interpreter, Operands& operands) {
    const std::int64_t milliseconds = ToInteger(operands[0]);
    if (milliseconds > 0) {
        // The host takes a 32-bit millisecond count, so longer waits are cut to 4294967295 ms.
        // Zero or a negative count does not sleep at all.
        const std::int64_t most = std::numeric_limits<std::uint32_t>::max();
        interpreter.Host().Sleep(static_cast<std::uint32_t>(milliseconds < most ? milliseconds : most));
    }
    return kGoOn;
}

}  // namespace

std::string CTimeText(std::time_t when) {
    std::tm local{};
    // If no local time can be made, the text is a bare line feed, which still keeps the line-feed
    // ending.
    if (!platform::LocalTime(when, &local))
        return "\n";
    char text[64];
    // %e pads the day of the month to two places, as ctime does. strftime returns 0 when the text
    // does not fit in 64 bytes, which would give an empty string.
    const std::size_t length = std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y\n", &local);
    return std::string(text, length);
}

void AddOutputOperators(Interpreter& interpreter) {
    AddOperatorTaking(interpreter, "print", 1, Print);
    AddOperatorTaking(interpreter, "printnf", 1, PrintAsIs);
    interpreter.AddOperator("gets", Gets);
    AddOperatorTaking(interpreter, "msgbox", 1, MessageBox);
    AddOperatorTaking(interpreter, "format", 2, Format);
    interpreter.AddOperator("timer", Timer);
    interpreter.AddOperator("timet", TimeT);
    interpreter.AddOperator("ctime", CTime);
    AddOperatorTaking(interpreter, "sleep", 1, Sleep);
}

void AddComputingOperators(Interpreter& interpreter) {
    AddStackOperators(interpreter);
    AddControlOperators(interpreter);
    AddArithmeticOperators(interpreter);
    AddStringOperators(interpreter);
    AddOutputOperators(interpreter);
}

}  // namespace ryq
