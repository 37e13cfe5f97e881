// Form posts: the body "name=value&name=value" with '+' for a space and
// "%XX" for any byte, decoded into its pairs.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace webconfig {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// The pairs of a form body in their order. A pair without '=' has an empty
// value; an empty pair (two '&' in a row) is skipped. A '%' not followed by
// two hexadecimal digits stays as it is.
FormPairs DecodeForm(std::string_view body);

}  // namespace webconfig
