// Writing responses to a client connection.
#include "webconfig/SocketStreams.h"

#include "platform/Clock.h"

namespace webconfig {

SocketPageOutput::SocketPageOutput(platform::SocketHandle socket, int timeoutMs)
    : m_socket(socket), m_deadline(platform::SystemMonotonicMs() + static_cast<std::uint64_t>(timeoutMs)) {}

bool SocketPageOutput::Write(std::string_view text) {
    if (m_failed)
        return false;
    m_buffer.append(text);
    if (m_buffer.size() >= kChunk)
        return Flush();
    return true;
}

bool SocketPageOutput::Flush() {
    if (m_failed || m_buffer.empty())
        return !m_failed;
    const std::uint64_t now = platform::SystemMonotonicMs();
    // A send given no time at all would wait without end.
    m_failed = now >= m_deadline || platform::SendAllBytesWithin(m_socket, m_buffer.data(), m_buffer.size(),
                                                                 static_cast<int>(m_deadline - now)) < 0;
    m_buffer.clear();
    return !m_failed;
}

}  // namespace webconfig
