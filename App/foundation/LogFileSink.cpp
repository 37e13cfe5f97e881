// The trace sink that writes into the daily log file.
#include "foundation/LogFileSink.h"

#include <cstdarg>
#include <cstdio>

CLogFileSink::~CLogFileSink() { Close(); }

// The module number is not used; every line goes to the file.
void CLogFileSink::Write(uint32_t, const char* line) { m_file.Write(line); }

bool CLogFileSink::Puts(const char* text) {
    m_file.Write(text);
    return true;
}

bool CLogFileSink::Printf(const char* format, ...) {
    char text[kPrintfSize];
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf cuts the text at 511 characters and still ends it with a NUL.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    m_file.Write(text);
    return true;
}

bool CLogFileSink::Open(const char* folder) {
    if (!m_file.Open(nullptr, "log", folder, kDaysToKeep))
        return false;
    // The sink registers only after the file has opened, and m_opened records this for Close.
    Register();
    m_opened = true;
    return true;
}

void CLogFileSink::Close() {
    // The exchange makes Unregister run once, even when Close runs again from the destructor.
    if (m_opened.exchange(false))
        Unregister();
    m_file.Close();
}

void CLogFileSink::SetSizeLimit(uint32_t bytes) { m_file.SetSizeLimit(bytes); }
