// The log on standard output.
#include "updateserver/kilnor/KilnorLog.h"

namespace kilnor {

void KilnorLog::Write(const std::string& text) {
    // Lines carry what clients sent; control characters other than the line
    // end are shown as '?', so that no client can drive the terminal.
    std::string shown = text;
    for (char& c : shown) {
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F)
            c = '?';
    }
    std::lock_guard lock(m_mutex);
    m_out << shown;
    if (!text.empty() && text.back() != '\n')
        m_out << '\n';
    m_out.flush();
}

}  // namespace kilnor
