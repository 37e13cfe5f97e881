// The sink of the update server's log lines: the program shows them (on
// standard output), the servers write them from any thread.
#pragma once

#include <string>

namespace updateserver {

class ServerLog {
public:
    virtual ~ServerLog() = default;
    // One message, ending in "\n"; may be called from any thread at once.
    virtual void Write(const std::string& text) = 0;

    // Formats like printf and writes the result.
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

}  // namespace updateserver
