// A printf-style formatter that is safe inside a signal handler: no
// allocation, no locale, no locks. It knows the conversions the reports use.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace quibb {

// Formats like vsnprintf into buffer (capacity bytes, always NUL-terminated
// when capacity > 0) and returns the number of characters written, without the
// NUL; output that does not fit is cut. Supported: flags '-' and '0', a decimal
// width, the length modifiers h, l, ll, z, and the conversions d i u x X c s p
// and %%. Any other conversion is copied through as written. A null %s prints
// "(null)".
std::size_t SafeFormatV(char* buffer, std::size_t capacity, const char* format, va_list args);

[[gnu::format(printf, 3, 4)]] std::size_t SafeFormat(char* buffer, std::size_t capacity, const char* format, ...);

}  // namespace quibb
