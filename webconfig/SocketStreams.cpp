// Reading requests from and writing responses to a client connection.
#include "webconfig/SocketStreams.h"

#include "platform/Clock.h"

namespace webconfig {

SocketByteSource::SocketByteSource(platform::SocketHandle socket, int timeoutMs)
    : m_socket(socket), m_deadline(platform::MonotonicMs() + static_cast<std::uint64_t>(timeoutMs)) {}

int SocketByteSource::Read(char* buffer, size_t size) {
    const std::uint64_t now = platform::MonotonicMs();
    if (now >= m_deadline)
        return -1;
    if (platform::WaitReadable(m_socket, static_cast<int>(m_deadline - now)) <= 0)
        return -1;
    const int count = platform::ReceiveBytes(m_socket, buffer, size);
    return count < 0 ? -1 : count;
}

bool SocketPageOutput::Write(std::string_view text) {
    if (m_failed)
        return false;
    m_buffer.append(text);
    if (m_buffer.size() >= kChunk)
        return Flush();
    return true;
}

bool SocketPageOutput::Flush() {
    if (!m_failed && !m_buffer.empty())
        m_failed = platform::SendAllBytes(m_socket, m_buffer.data(), m_buffer.size()) < 0;
    m_buffer.clear();
    return !m_failed;
}

}  // namespace webconfig
