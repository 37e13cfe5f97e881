// Helpers shared by the operator families: entering an operator that takes a
// fixed number of operands, and pushing texts an operator makes.
#pragma once

#include "installer/script/Interpreter.h"

#include <string>
#include <utility>
#include <vector>

namespace ryq {

// Enters an operator that pops `count` operands (bottom first) before it acts;
// with fewer on the stack it reports the underflow and stops the script.
// Its reports name it by reportName when one is given.
template <class Handler>
void AddOperatorTaking(Interpreter& interpreter, std::string name, std::size_t count, Handler handler,
                       std::string reportName = {}) {
    interpreter.AddOperator(
        std::move(name),
        [count, handler](Interpreter& running) {
            std::vector<Value> operands;
            if (!running.PopOperands(count, operands))
                return kError;
            return handler(running, operands);
        },
        std::move(reportName));
}

// Pushes a string an operator made; a text longer than the interpreter's
// limit is refused with the bad-argument report and stops the script.
[[nodiscard]] int PushText(Interpreter& interpreter, std::string text);

// The text of a value, or an empty text for the kinds that have none.
std::string TextOf(const Value& value);

}  // namespace ryq
