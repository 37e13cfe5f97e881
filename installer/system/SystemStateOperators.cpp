// The operators on the system as a whole: its version, its folders, free
// disk space, the installer's own name, and restarting.
#include "installer/operators/ComputingOperators.h"
#include "installer/operators/Operands.h"
#include "installer/system/InstallerState.h"
#include "installer/system/ScriptPaths.h"
#include "platform/Privileged.h"
#include "platform/SystemVersion.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace ryq {
namespace {

using Operands = std::vector<Value>;

// The platform and the kernel's release numbers.
int OsVersion(Interpreter& interpreter) {
    // Fields that sscanf does not fill stay 0, so a release like "5.15.0-generic" gives 5, 15, 0
    // and "6.1" gives build 0.
    int major = 0;
    int minor = 0;
    int build = 0;
    std::sscanf(platform::KernelRelease().c_str(), "%d.%d.%d", &major, &minor, &build);
    // One four-element array is pushed: "NT" and then the three release numbers.
    interpreter.Push(
        Value::Array({Value::String("NT"), Value::Integer(major), Value::Integer(minor), Value::Integer(build)}));
    return kGoOn;
}

int DiskSpace(Interpreter& interpreter, Operands& operands) {
    const std::optional<std::string> native = NativePath(TextOf(operands[0]));
    // 0 is pushed both when the path is refused and when the query fails, so neither case is told
    // apart from a full disk.
    std::int64_t space = 0;
    std::error_code error;
    // The error_code overload reports failure without throwing. A refused path skips the query
    // altogether.
    const std::filesystem::space_info info = native ? std::filesystem::space(*native, error)
                                                    : std::filesystem::space_info{};
    // space_info::available is the space usable by an unprivileged process, which may be less than
    // free.
    if (native && !error)
        space = static_cast<std::int64_t>(info.available);
    interpreter.Push(Value::Integer(space));
    return kGoOn;
}

}  // namespace

void AddSystemStateOperators(Interpreter& interpreter, InstallerState& state) {
    interpreter.AddOperator("osversion", OsVersion);
    AddOperatorTaking(interpreter, "diskspace", 1, DiskSpace);
    // These fixed Windows-style texts do not depend on the data root.
    interpreter.AddOperator("sysdir", [](Interpreter& running) { return PushText(running, "C:\\Windows\\System32"); });
    interpreter.AddOperator("windir", [](Interpreter& running) { return PushText(running, "C:\\Windows"); });
    // state is captured by reference, so it must outlive every run of this operator.
    interpreter.AddOperator("getmodulename", [&state](Interpreter& running) {
        const bool known = !state.ownPath.empty();
        // Two values are pushed: the text, then whether it is real. A path under the data root
        // comes out as "X:\\...".
        const int code = PushText(running, known ? ScriptPath(state.ownPath) : "<unable to retrieve!>");
        running.Push(Value::Boolean(known));
        return code;
    });
    // The script goes on running until the system ends it.
    interpreter.AddOperator("reboot", [](Interpreter& running) {
        // The request's result is pushed, and kGoOn lets the script continue.
        running.Push(Value::Boolean(platform::RequestReboot()));
        return kGoOn;
    });
}

void AddInstallerOperators(Interpreter& interpreter, InstallerState& state) {
    // The archive and system-state groups share the InstallerState, and the others need none.
    AddComputingOperators(interpreter);
    AddArchiveOperators(interpreter, state);
    AddFileOperators(interpreter);
    AddPathOperators(interpreter);
    AddProgramOperators(interpreter);
    AddProcessOperators(interpreter);
    AddRegistryOperators(interpreter);
    AddSystemStateOperators(interpreter, state);
}

}  // namespace ryq
