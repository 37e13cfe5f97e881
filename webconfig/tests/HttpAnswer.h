// Reading an HTTP answer as a client does: where its header ends, the length of the body that the
// header states, and whether the body that came has that length.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace webconfig_testing {

struct AnswerHeader {
    size_t size = 0;                          // the header's bytes, its empty line with them
    std::optional<std::uint64_t> bodyLength;  // its Content-Length, when it states one
};

// The header at the start of `answer`, once it has come whole.
std::optional<AnswerHeader> HeaderOf(std::string_view answer);

// Whether `answer` states its body's length and its body has exactly that length.
bool IsWhole(std::string_view answer);

}  // namespace webconfig_testing
