// The operators on the installer's own archive: extract and renamearchive.
#include "installer/operators/Operands.h"
#include "installer/system/Extraction.h"
#include "installer/system/InstallerState.h"
#include "installer/system/ScriptPaths.h"
#include "platform/Paths.h"

#include <cstdio>

namespace ryq {

void AddArchiveOperators(Interpreter& interpreter, InstallerState& state) {
    AddOperatorTaking(interpreter, "extract", 2, [&state](Interpreter& running, std::vector<Value>& operands) {
        running.Push(Value::Boolean(ExtractFromArchive(state.ownPath, TextOf(operands[0]), TextOf(operands[1]))));
        return kGoOn;
    });
    // Moves the installer's file; later extractions read it at its new place.
    AddOperatorTaking(interpreter, "renamearchive", 1, [&state](Interpreter& running, std::vector<Value>& operands) {
        const std::optional<std::string> target = NativePath(TextOf(operands[0]));
        bool moved = false;
        if (target && platform::QueryFile(*target).kind == platform::FileKind::kMissing)
            moved = std::rename(state.ownPath.c_str(), target->c_str()) == 0;
        if (moved)
            state.ownPath = *target;
        running.Push(Value::Boolean(moved));
        return kGoOn;
    });
}

}  // namespace ryq
