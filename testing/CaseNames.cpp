// Names for the cases of value-parameterised tests.
#include "testing/CaseNames.h"

namespace testing_support {

std::string CaseName(std::size_t index, std::string_view text) {
    std::string name = std::to_string(index) + "_";
    for (const char c : text) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        name += letterOrDigit ? c : '_';
    }
    return name;
}

}  // namespace testing_support
