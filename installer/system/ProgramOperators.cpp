// The operators that start programs (fileexec, fileexec2, fileexecwait) and
// call a library's export (call).
#include "installer/operators/Operands.h"
#include "installer/system/InstallerState.h"
#include "installer/system/ProgramStart.h"
#include "installer/system/ScriptPaths.h"
#include "platform/Programs.h"
#include "platform/SharedLibrary.h"

namespace ryq {
namespace {

using Operands = std::vector<Value>;

// Results of fileexecwait.
constexpr std::int64_t kWaitDone = 1;
constexpr std::int64_t kWaitStartFailed = 0;
constexpr std::int64_t kWaitRefused = 3;
constexpr std::int64_t kWaitFailed = 4;

// Most arguments `call` passes to an export.
constexpr std::size_t kMaxCallArguments = 6;

int ShellExecute(Interpreter& interpreter, Operands& operands) {
    const auto command = ShellCommand(TextOf(operands[0]), TextOf(operands[1]), TextOf(operands[2]));
    interpreter.Push(Value::Boolean(command && platform::StartProgram(*command) > 0));
    return kGoOn;
}

int ShellExecuteAndWait(Interpreter& interpreter, Operands& operands) {
    const auto command = ShellCommand(TextOf(operands[0]), TextOf(operands[1]), TextOf(operands[2]));
    std::int64_t result = kWaitRefused;
    if (command) {
        const platform::ProcessId child = platform::StartProgram(*command);
        if (child <= 0)
            result = kWaitStartFailed;
        else
            result = platform::WaitForProgram(child) ? kWaitDone : kWaitFailed;
    }
    interpreter.Push(Value::Integer(result));
    return kGoOn;
}

int Execute(Interpreter& interpreter, Operands& operands) {
    const std::optional<std::string> program = ProgramFile(TextOf(operands[0]));
    bool started = false;
    if (program) {
        std::vector<std::string> command{*program};
        for (std::string& argument : SplitCommandLine(TextOf(operands[1])))
            command.push_back(std::move(argument));
        const platform::ProcessId child = platform::StartProgram(command);
        started = child > 0;
        if (started && ToBoolean(operands[2]))
            static_cast<void>(platform::WaitForProgram(child));
    }
    interpreter.Push(Value::Boolean(started));
    return kGoOn;
}

// library export arguments -> result called: loads the library (a bare name
// from the system's library path, else a script path), finds the export and
// calls it with up to six arguments, integers as their values and texts as
// pointers to them. A library or export that cannot be found gives 0 and false.
int Call(Interpreter& interpreter, Operands& operands) {
    const Value arguments = Resolve(operands[2]);
    const std::optional<std::string> library = ProgramFile(TextOf(operands[0]));
    platform::SharedLibrary loaded(library ? *library : std::string());
    void* symbol = loaded.FindExport(TextOf(operands[1]));
    if (symbol == nullptr || arguments.Items().size() > kMaxCallArguments) {
        interpreter.Push(Value::Integer(0));
        interpreter.Push(Value::Boolean(false));
        return kGoOn;
    }
    std::vector<std::string> texts;
    texts.reserve(kMaxCallArguments);
    std::intptr_t values[kMaxCallArguments] = {};
    for (std::size_t i = 0; i < arguments.Items().size(); ++i) {
        const Value& item = Resolve(arguments.Items()[i]);
        if (item.Type() == ValueType::kInteger || item.Type() == ValueType::kBoolean) {
            values[i] = static_cast<std::intptr_t>(item.IntegerPayload());
        } else {
            texts.push_back(TextOf(item));
            values[i] = reinterpret_cast<std::intptr_t>(texts.back().c_str());
        }
    }
    using Export = std::intptr_t (*)(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t,
                                     std::intptr_t);
    const std::intptr_t result = reinterpret_cast<Export>(symbol)(values[0], values[1], values[2], values[3], values[4],
                                                                  values[5]);
    interpreter.Push(Value::Integer(static_cast<std::int64_t>(result)));
    interpreter.Push(Value::Boolean(true));
    return kGoOn;
}

}  // namespace

void AddProgramOperators(Interpreter& interpreter) {
    AddOperatorTaking(interpreter, "fileexec", 3, ShellExecute);
    AddOperatorTaking(interpreter, "fileexec2", 3, Execute);
    AddOperatorTaking(interpreter, "fileexecwait", 3, ShellExecuteAndWait);
    AddOperatorTaking(interpreter, "call", 3, Call);
}

}  // namespace ryq
