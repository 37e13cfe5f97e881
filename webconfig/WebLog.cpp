// Trace lines to standard output and the optional log file.
#include "webconfig/WebLog.h"

#include "platform/FormatText.h"

#include <cstdarg>

namespace webconfig {

WebLog::~WebLog() { CloseFile(); }

// The file is opened before the lock is taken. On failure the current file stays in use; on
// success it replaces, and closes, the current one.
bool WebLog::OpenFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (file == nullptr)
        return false;
    std::lock_guard lock(m_mutex);
    if (m_file != nullptr)
        std::fclose(m_file);
    m_file = file;
    return true;
}

void WebLog::CloseFile() {
    std::lock_guard lock(m_mutex);
    if (m_file != nullptr)
        std::fclose(m_file);
    m_file = nullptr;
}

void WebLog::Printf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string line = FormatTextV(format, arguments);
    va_end(arguments);
    WriteLine(line);
}

// The line break is added before locking. Taking the lock once per line keeps lines from different
// threads whole, and each stream is flushed after every line.
void WebLog::WriteLine(std::string line) {
    if (line.empty() || line.back() != '\n')
        line += '\n';

    std::lock_guard lock(m_mutex);
    // The console is null after SetConsole(nullptr), which silences the standard output side.
    if (m_console != nullptr) {
        std::fputs(line.c_str(), m_console);
        std::fflush(m_console);
    }
    if (m_file != nullptr) {
        std::fputs(line.c_str(), m_file);
        std::fflush(m_file);
    }
}

}  // namespace webconfig
