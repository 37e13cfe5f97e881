// The console stand-in of the tests.
#include "FakeConsole.h"

#include <chrono>

namespace webconfig_testing {
namespace {

// Its greeting: "will echo", "will suppress go-ahead", a subnegotiation, an
// escaped 255 and a NUL, all of which the client must leave out but the 255.
const std::string kGreeting = std::string("\xff\xfb\x01\xff\xfb\x03") + "Tovra Server." +
                              std::string("\xff\xfa\x18\x01\xff\xf0", 6) + " Orvik" + std::string("\xff\xff", 2) +
                              std::string("\0", 1) + "\r\nOK\r\n\r\n>";

}  // namespace

FakeConsole::FakeConsole(Manner manner) : m_manner(manner) {
    m_listener = platform::OpenSocket(platform::SocketKind::Stream);
    if (platform::BindSocket(m_listener, platform::MakeSockAddrIn(0x7f000001, 0)) != 0 ||
        platform::ListenSocket(m_listener, 5) != 0)
        return;
    platform::SockAddrIn bound;
    if (platform::GetLocalAddress(m_listener, &bound) == 0)
        m_port = platform::NetToHost16(bound.port);
    m_thread = std::thread([this] { Serve(); });
}

FakeConsole::~FakeConsole() {
    m_stopping = true;
    platform::ShutdownSocket(m_listener, platform::ShutdownDirection::Both);
    if (m_thread.joinable())
        m_thread.join();
    platform::CloseSocket(m_listener);
}

std::string FakeConsole::Received() const {
    std::lock_guard lock(m_mutex);
    return m_received;
}

void FakeConsole::Serve() {
    while (!m_stopping) {
        const platform::SocketHandle client = platform::AcceptSocket(m_listener, nullptr);
        if (client == platform::kInvalidSocket)
            return;
        Talk(client);
        platform::CloseSocket(client);
    }
}

void FakeConsole::Talk(platform::SocketHandle client) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string line;
    char buffer[256];
    // The command line first, in every manner, so the test can see what was sent.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        if (platform::WaitReadable(client, 100) <= 0)
            continue;
        const int count = platform::ReceiveBytes(client, buffer, sizeof buffer);
        if (count <= 0)
            return;
        line.append(buffer, static_cast<size_t>(count));
        std::lock_guard lock(m_mutex);
        m_received.append(buffer, static_cast<size_t>(count));
    }
    switch (m_manner) {
    case Manner::kSilent:
        break;
    case Manner::kAnswer: {
        const std::string answer = kGreeting + AnswerTo(line.substr(0, line.find_first_of("\r\n")));
        (void)platform::SendBytes(client, answer.data(), answer.size());
        break;
    }
    case Manner::kEndless: {
        const std::string trace(1000, 't');
        while (!m_stopping && std::chrono::steady_clock::now() < deadline &&
               platform::SendBytes(client, trace.data(), trace.size()) > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return;
    }
    }
    // Waits for the client to close, as a console session would stay open.
    while (!m_stopping && std::chrono::steady_clock::now() < deadline) {
        if (platform::WaitReadable(client, 100) > 0 && platform::ReceiveBytes(client, buffer, sizeof buffer) <= 0)
            return;
    }
}

}  // namespace webconfig_testing
