// The raw console client of the tests.
#include "TelnetServer/tests/ConsoleClient.h"

#include <algorithm>

// Each failed step returns early and leaves m_connected false. Binding to `from` with port 0 lets
// the system pick the local port while the source address is fixed. The receive buffer is set
// before connecting, as the header asks.
ConsoleClient::ConsoleClient(uint16_t port, uint32_t from, int receiveBuffer) {
    (void)platform::SocketsStartup(0x0101);
    m_socket = platform::OpenSocket(platform::SocketKind::Stream);
    if (m_socket == platform::kInvalidSocket)
        return;
    if (receiveBuffer > 0)
        (void)platform::SetReceiveBufferSize(m_socket, receiveBuffer);
    if (platform::BindSocket(m_socket, platform::MakeSockAddrIn(from, 0)) != 0)
        return;
    m_connected = platform::ConnectSocket(m_socket, platform::MakeSockAddrIn(kLoopback, port)) == 0;
}

// SocketsCleanup is called even when the socket never opened, to match the SocketsStartup call in
// the constructor.
ConsoleClient::~ConsoleClient() {
    if (m_socket != platform::kInvalidSocket)
        (void)platform::CloseSocket(m_socket);
    (void)platform::SocketsCleanup();
}

bool ConsoleClient::Send(const std::string& bytes) {
    return platform::SendBytes(m_socket, bytes.data(), bytes.size()) == static_cast<int>(bytes.size());
}

bool ConsoleClient::ReadSome(std::chrono::steady_clock::time_point deadline, size_t most) {
    if (m_closed)
        return false;
    // The time left is truncated to whole milliseconds. If it is zero or less, the call returns
    // false without waiting.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                            std::chrono::steady_clock::now());
    if (left.count() <= 0 || platform::WaitReadable(m_socket, static_cast<int>(left.count())) <= 0)
        return false;
    char buffer[4096];
    const int received = platform::ReceiveBytes(m_socket, buffer, std::min(most, sizeof buffer));
    // A receive result of 0 or less is taken as the server closing. m_closed stays set, so every
    // later ReadSome returns false at once.
    if (received <= 0) {
        m_closed = true;
        return false;
    }
    m_received.append(buffer, static_cast<size_t>(received));
    return true;
}

bool ConsoleClient::WaitFor(const std::string& text, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // The search covers everything since the last Take, so a text split across several reads is
    // still found.
    while (m_received.find(text) == std::string::npos) {
        if (!ReadSome(deadline))
            return false;
    }
    return true;
}

bool ConsoleClient::ReadOneByte(std::chrono::milliseconds bound) {
    return ReadSome(std::chrono::steady_clock::now() + bound, 1);
}

bool ConsoleClient::WaitForClose(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!m_closed) {
        // A false ReadSome that also set m_closed means the close arrived, and the loop ends with
        // true. A false one without it means the time ran out.
        if (!ReadSome(deadline) && !m_closed)
            return false;
    }
    return true;
}

// swap hands back the text and leaves m_received empty for the next WaitFor.
std::string ConsoleClient::Take() {
    std::string taken;
    taken.swap(m_received);
    return taken;
}
