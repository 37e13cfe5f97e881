// One HTTP connection on its own thread.
#include "updateserver/http/HttpConnection.h"

#include "platform/Thread.h"
#include "platform/ThreadStart.h"
#include "updateserver/http/HttpSession.h"

namespace updateserver {

HttpConnection::HttpConnection(platform::SocketHandle socket, const platform::SockAddrIn& peer,
                               const archive::FileArchiveReader& reader, const HttpSettings& settings)
    : m_peer(peer),
      m_peerAddress(platform::NetToHost32(peer.address)),
      m_reader(reader),
      m_settings(settings),
      m_socket(socket) {}

HttpConnection::~HttpConnection() {
    Close();
    if (m_thread.joinable())
        m_thread.join();
    if (m_socket != platform::kInvalidSocket)
        platform::CloseSocket(m_socket);
}

void HttpConnection::Start() {
    m_thread = platform::StartThread([this] { Serve(); });
}

void HttpConnection::Close() {
    m_bClosed = true;
    std::lock_guard lock(m_socketMutex);
    if (m_socket != platform::kInvalidSocket)
        platform::ShutdownSocket(m_socket, platform::ShutdownDirection::Both);
}

void HttpConnection::Serve() {
    (void)platform::SetCurrentThreadName("HTTPClient");
    HttpSession(m_socket, m_peer, m_reader, m_settings, &m_bRequestRead).Serve();
    std::lock_guard lock(m_socketMutex);
    platform::ShutdownSocket(m_socket, platform::ShutdownDirection::Send);
    platform::CloseSocket(m_socket);
    m_socket = platform::kInvalidSocket;
    m_bEnded = true;
}

}  // namespace updateserver
