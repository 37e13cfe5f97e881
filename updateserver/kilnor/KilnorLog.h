// The update server's log view: whole lines on standard output, written from
// any thread without mixing.
#pragma once

#include <mutex>
#include <ostream>

#include "updateserver/ftp/ServerLog.h"

namespace kilnor {

class KilnorLog final : public updateserver::ServerLog {
public:
    explicit KilnorLog(std::ostream& out) : m_out(out) {}

    // Writes the text, control characters shown as '?', as whole lines, and
    // flushes, so that a reader sees each line at once.
    void Write(const std::string& text) override;

private:
    std::mutex m_mutex;
    std::ostream& m_out;  // guarded by m_mutex
};

}  // namespace kilnor
