// Writing responses to a client connection.
#include "webconfig/SocketStreams.h"

#include <algorithm>

namespace webconfig {

bool SocketPageOutput::Write(std::string_view text) {
    if (m_tooLarge || text.size() > kMostHeld - m_held.size()) {
        m_tooLarge = true;
        return false;
    }
    m_held.append(text);
    return true;
}

SocketPageOutput::Progress SocketPageOutput::Send() {
    for (size_t moved = 0; moved < kMostPerSend;) {
        const size_t room = kMostPerSend - moved;
        int count = 0;
        if (m_heldSent < m_held.size()) {
            count = platform::SendBytes(m_socket, m_held.data() + m_heldSent,
                                        std::min(room, m_held.size() - m_heldSent));
            m_heldSent += static_cast<size_t>(std::max(count, 0));
        } else if (m_file) {
            count = platform::SendFileBytes(m_socket, m_file.get(), m_fileSent, room);
            if (count == 0)
                m_file.reset();
            m_fileSent += static_cast<std::uint64_t>(std::max(count, 0));
        } else {
            return Progress::kSent;
        }
        if (count < 0)
            return platform::LastSocketError() == platform::kErrWouldBlock ? Progress::kMore : Progress::kFailed;
        moved += static_cast<size_t>(count);
    }
    return Progress::kMore;
}

}  // namespace webconfig
