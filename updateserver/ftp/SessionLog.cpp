// The FTP sessions' lines, told apart by client and text.
#include "updateserver/ftp/SessionLog.h"

#include <cstdarg>
#include <string>

#include "foundation/OutsideInputTexts.h"
#include "platform/FormatText.h"

namespace updateserver {

void LogSessionLine(ServerLog& log, uint32_t source, const char* format, ...) {
    static COutsideInputTexts sessionLines;
    va_list arguments;
    va_start(arguments, format);
    const std::string text = FormatTextV(format, arguments);
    va_end(arguments);
    for (const std::string& line : OutsideInputTextsLines(sessionLines.Note(source, text), source, text))
        log.Write(line);
}

}  // namespace updateserver
