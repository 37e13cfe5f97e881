// The log on standard output.
#include "updateserver/kilnor/KilnorLog.h"

namespace kilnor {

void KilnorLog::Write(const std::string& text) {
    std::lock_guard lock(m_mutex);
    m_out << text;
    if (!text.empty() && text.back() != '\n')
        m_out << '\n';
    m_out.flush();
}

}  // namespace kilnor
