// The server's trace: every line goes to standard output and, once a log file
// is open, to that file as well, flushed after each line.
//
// Threading: any thread may write; lines do not interleave.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace webconfig {

class WebLog {
public:
    WebLog() = default;
    ~WebLog();
    WebLog(const WebLog&) = delete;
    WebLog& operator=(const WebLog&) = delete;

    // Opens (appending) the log file; false when it cannot be opened.
    [[nodiscard]] bool OpenFile(const std::string& path);
    void CloseFile();

    // Sends trace lines to this stream instead of standard output (tests).
    void SetConsole(std::FILE* console) { m_console = console; }

    // Writes one formatted line; a line break is added when the text has none.
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    // Writes the line, with a line break when it has none.
    void WriteLine(std::string line);

    std::mutex m_mutex;
    std::FILE* m_console = stdout;  // guarded by m_mutex
    std::FILE* m_file = nullptr;    // guarded by m_mutex
};

}  // namespace webconfig
