// Names for the cases of value-parameterised tests, so that test lists and ctest's output read
// as words instead of the bytes of each case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace testing_support {

// The case's index and a text that tells the case apart, as a test name: every character other
// than an ASCII letter or digit becomes an underscore.
std::string CaseName(std::size_t index, std::string_view text);

}  // namespace testing_support
