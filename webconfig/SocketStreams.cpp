// Writing responses to a client connection.
#include "webconfig/SocketStreams.h"

#include <algorithm>

namespace webconfig {

bool SocketPageOutput::Write(std::string_view text) {
    // The limit is checked by subtracting from kMostHeld, which cannot overflow. Once it is
    // passed, every later write fails as well, so nothing beyond 4 MiB is held.
    if (m_tooLarge || text.size() > kMostHeld - m_held.size()) {
        m_tooLarge = true;
        return false;
    }
    m_held.append(text);
    return true;
}

void SocketPageOutput::WriteFile(OpenFile file, std::uint64_t size) {
    m_file = std::move(file);
    m_fileSize = size;
}

void SocketPageOutput::Discard() {
    m_header.clear();
    m_held.clear();
    m_file.reset();
    m_fileSize = 0;
    m_tooLarge = false;
}

SocketPageOutput::Progress SocketPageOutput::Send() {
    // The header is ended only once, at the first Send, with the body's length as the held text
    // plus the file's size. An answer never begun gets no header end.
    if (!m_headerEnded && !m_header.empty())
        m_header += EndOfHeader(m_held.size() + m_fileSize);
    m_headerEnded = true;
    // The loop stops after kMostPerSend bytes and reports kMore, even when the socket would take
    // more.
    for (size_t moved = 0; moved < kMostPerSend;) {
        const std::optional<int> count = SendNext(kMostPerSend - moved);
        if (!count)
            return Progress::kSent;
        if (*count == 0)
            return Progress::kFailed;
        // A would-block error means the socket is full for now. Any other error fails the answer.
        if (*count < 0)
            return platform::LastSocketError() == platform::kErrWouldBlock ? Progress::kMore : Progress::kFailed;
        moved += static_cast<size_t>(*count);
        m_sent += static_cast<std::uint64_t>(*count);
    }
    return Progress::kMore;
}

std::optional<int> SocketPageOutput::SendNext(size_t most) {
    // Sends the header, then the held page, then the file, in that order, each starting where its
    // count of sent bytes stands.
    if (m_headerSent < m_header.size())
        return SendHeld(m_header, m_headerSent, most);
    if (m_heldSent < m_held.size())
        return SendHeld(m_held, m_heldSent, most);
    if (!m_file || m_fileSent == m_fileSize)
        return std::nullopt;
    const size_t length = static_cast<size_t>(std::min<std::uint64_t>(most, m_fileSize - m_fileSent));
    const int count = platform::SendFileBytes(m_socket, m_file.get(), m_fileSent, length);
    // Clamping at 0 keeps a -1 from moving the file's position back.
    m_fileSent += static_cast<std::uint64_t>(std::max(count, 0));
    return count;
}

int SocketPageOutput::SendHeld(const std::string& held, size_t& sent, size_t most) {
    const int count = platform::SendBytes(m_socket, held.data() + sent, std::min(most, held.size() - sent));
    sent += static_cast<size_t>(std::max(count, 0));
    return count;
}

}  // namespace webconfig
