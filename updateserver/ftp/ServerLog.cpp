// printf-like writing to a log sink.
#include "updateserver/ftp/ServerLog.h"

#include <cstdarg>
#include <cstdio>

namespace updateserver {

void ServerLog::Printf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    va_end(arguments);
    Write(text);
}

}  // namespace updateserver
