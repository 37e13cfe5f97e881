// CapturedLog: a server log whose console is a temporary file, so that a test can read back
// every line the code under test traced.
#pragma once

#include "webconfig/WebLog.h"

#include <cstdio>
#include <string>

namespace webconfig_testing {

class CapturedLog : public webconfig::WebLog {
public:
    CapturedLog() { SetConsole(m_console); }
    ~CapturedLog() {
        SetConsole(nullptr);
        std::fclose(m_console);
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    // Every line traced so far.
    std::string Text() {
        std::fflush(m_console);
        std::rewind(m_console);
        std::string text;
        for (int c; (c = std::fgetc(m_console)) != EOF;)
            text += static_cast<char>(c);
        return text;
    }

private:
    std::FILE* m_console = std::tmpfile();
};

}  // namespace webconfig_testing
