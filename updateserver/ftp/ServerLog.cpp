// printf-like writing to a log sink.
#include "updateserver/ftp/ServerLog.h"

#include "platform/FormatText.h"

#include <cstdarg>

namespace updateserver {

void ServerLog::Printf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string text = FormatTextV(format, arguments);
    va_end(arguments);
    Write(text);
}

}  // namespace updateserver
