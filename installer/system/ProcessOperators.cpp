// The process operators: findproc and killproc.
#include "installer/operators/Operands.h"
#include "installer/system/InstallerState.h"
#include "installer/system/ProcessTable.h"

#include <algorithm>

namespace ryq {

void AddProcessOperators(Interpreter& interpreter) {
    // findproc pattern -> found: reads a fresh process table on each call and pushes true as soon
    // as one row matches, either by its image name or by that name without its extension.
    AddOperatorTaking(interpreter, "findproc", 1, [](Interpreter& running, std::vector<Value>& operands) {
        const std::string pattern = TextOf(operands[0]);
        const std::vector<ProcessRow> rows = ReadProcessTable();
        running.Push(Value::Boolean(
            std::any_of(rows.begin(), rows.end(), [&](const ProcessRow& row) { return RowMatches(pattern, row); })));
        return kGoOn;
    });
    AddOperatorTaking(interpreter, "killproc", 2, [](Interpreter& running, std::vector<Value>& operands) {
        // A true second operand selects kTerminate, anything false selects kClose.
        const EndHow how = ToBoolean(operands[1]) ? EndHow::kTerminate : EndHow::kClose;
        running.Push(Value::Boolean(EndMatchingProcesses(TextOf(operands[0]), how)));
        return kGoOn;
    });
}

}  // namespace ryq
