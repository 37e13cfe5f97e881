// Shared helpers of the operator families.
#include "installer/operators/Operands.h"

namespace ryq {

int PushText(Interpreter& interpreter, std::string text) {
    if (text.size() > Interpreter::kMaxTextLength) {
        interpreter.Report(kBadArgumentReport);
        return kError;
    }
    // Long texts cost steps in proportion to their length.
    if (!interpreter.Charge(text.size() / 64))
        return kError;
    interpreter.Push(Value::String(std::move(text)));
    return kGoOn;
}

std::string TextOf(const Value& value) { return ToText(value).value_or(std::string()); }

}  // namespace ryq
