// Server-side includes in a page: every name written between square brackets
// is replaced by what the include handler gives for it, or shown marked as
// "[?name?]" when the handler does not know it. The page is read through a
// window of 255 bytes; a '[' without its ']' within the window is sent as
// "[syntax_error]" followed by the window's text, and reading goes on after
// it. The expander reads only the page it is given; what the handler returns
// is sent as it is, never expanded again.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace updateserver {

inline constexpr size_t kIncludeWindow = 255;

// Fills buffer with up to length bytes of the page; 0 at its end.
using PageSource = std::function<size_t(char* buffer, size_t length)>;
// The text of a known include, nullopt for an unknown one.
using IncludeHandler = std::function<std::optional<std::string>(std::string_view name)>;

// The page expanded.
[[nodiscard]] std::string ExpandIncludes(const PageSource& source, const IncludeHandler& handler);

// The update server's own includes: "HTTPSrvVersion" (without regard to case).
std::optional<std::string> ServerInclude(std::string_view name);

}  // namespace updateserver
