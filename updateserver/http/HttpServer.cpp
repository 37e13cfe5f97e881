// The template HTTP server's listener and its connections.
#include "updateserver/http/HttpServer.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/Thread.h"
#include "platform/ThreadStart.h"
#include "updateserver/archive/DebugLog.h"

namespace updateserver {

namespace {

// Connections wait in this queue while the accept thread starts another's
// thread; with a queue of 5, a browser's parallel requests overflowed it and
// the extra ones waited a second for their connection to be tried again.
constexpr int kBacklog = 64;
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(100);

}  // namespace

HttpServer::HttpServer(const archive::FileArchiveReader& reader, const HttpSettings& settings)
    : m_reader(reader), m_settings(settings) {
    // The root is kept with '/' separators and a '/' at its end.
    for (char& c : m_settings.documentRoot) {
        if (c == '\\')
            c = '/';
    }
    if (!m_settings.documentRoot.empty() && m_settings.documentRoot.back() != '/')
        m_settings.documentRoot += '/';
}

HttpServer::~HttpServer() { Stop(); }

bool HttpServer::Start() {
    if (m_settings.port == 0 || m_thread.joinable())
        return false;
    m_listener = platform::OpenSocket(platform::SocketKind::Stream);
    const bool listening = m_listener != platform::kInvalidSocket && platform::SetLinger(m_listener, false, 1) == 0 &&
                           platform::SetReuseAddress(m_listener, true) == 0 &&
                           platform::BindSocket(
                               m_listener, platform::MakeSockAddrIn(m_settings.bindAddress, m_settings.port)) == 0 &&
                           platform::ListenSocket(m_listener, kBacklog) == 0;
    if (!listening) {
        if (m_listener != platform::kInvalidSocket)
            platform::CloseSocket(m_listener);
        m_listener = platform::kInvalidSocket;
        return false;
    }
    ARCHIVE_DEBUG("Start HTTP Server. Root path='%s'\n", m_settings.documentRoot.c_str());
    m_bRunning = true;
    m_thread = platform::StartThread([this] { ServeLoop(); });
    return true;
}

uint16_t HttpServer::StartOnPortOrNext(int attempts) {
    const uint16_t first = m_settings.port;
    for (int i = 0; i < attempts && first + i <= 65535; ++i) {
        m_settings.port = static_cast<uint16_t>(first + i);
        if (Start())
            return m_settings.port;
    }
    m_settings.port = first;
    return 0;
}

void HttpServer::Stop() {
    if (!m_thread.joinable())
        return;
    m_bRunning = false;
    platform::ShutdownSocket(m_listener, platform::ShutdownDirection::Both);
    m_thread.join();
    platform::CloseSocket(m_listener);
    m_listener = platform::kInvalidSocket;
    // Every connection is told to close before the first is joined, so that they end together.
    const std::vector<std::unique_ptr<HttpConnection>> connections = TakeConnections();
    for (const auto& connection : connections)
        connection->Close();
}

std::vector<std::unique_ptr<HttpConnection>> HttpServer::TakeConnections() {
    std::lock_guard lock(m_connectionMutex);
    return std::exchange(m_connections, {});
}

void HttpServer::ServeLoop() {
    (void)platform::SetCurrentThreadName("HTTPServer");
    while (m_bRunning.load()) {
        platform::SockAddrIn peer;
        const platform::SocketHandle connection = platform::AcceptSocket(m_listener, &peer);
        if (connection == platform::kInvalidSocket) {
            if (m_bRunning.load())
                std::this_thread::sleep_for(kAcceptRetryPause);
            continue;
        }
        if (!m_bRunning.load()) {
            platform::CloseSocket(connection);
            break;
        }
        Admit(connection, peer);
    }
}

void HttpServer::Admit(platform::SocketHandle connection, const platform::SockAddrIn& peer) {
    const uint32_t address = platform::NetToHost32(peer.address);
    std::lock_guard lock(m_connectionMutex);
    std::erase_if(m_connections, [](const auto& held) { return held->HasEnded(); });
    const size_t perAddress = std::max<size_t>(1, m_settings.maxConnections / 2);
    if (HeldFrom(address) >= perAddress ||
        (m_connections.size() >= m_settings.maxConnections && !DisplaceOldestReading())) {
        ARCHIVE_DEBUG("OnAcceptConnection(cli=0x%X:%d): every place is taken, closed\n", address,
                      platform::NetToHost16(peer.port));
        platform::CloseSocket(connection);
        return;
    }
    m_connections.push_back(std::make_unique<HttpConnection>(connection, peer, m_reader, m_settings));
    m_connections.back()->Start();
}

size_t HttpServer::HeldFrom(uint32_t address) const {
    return static_cast<size_t>(std::count_if(m_connections.begin(), m_connections.end(), [address](const auto& held) {
        return !held->HasEnded() && held->PeerAddress() == address;
    }));
}

bool HttpServer::DisplaceOldestReading() {
    const auto oldest = std::find_if(m_connections.begin(), m_connections.end(),
                                     [](const auto& held) { return held->IsReadingRequest(); });
    if (oldest == m_connections.end())
        return false;
    ARCHIVE_DEBUG("Connection of 0x%X closed: its request has not come and every place is taken\n",
                  (*oldest)->PeerAddress());
    (*oldest)->Close();
    return true;
}

}  // namespace updateserver
