// HttpServer: the template HTTP server over an archive. It answers GET and
// POST requests with the archive's files; pages carry server-side includes.
//
// Each connection is served on a thread of its own, so that a client that
// sends nothing or stops reading delays no other (each still has a deadline
// for its request and a write time-out). Connections are bounded: one address
// holds at most half of the places; when every place is held, a newcomer
// displaces the oldest connection whose request has not arrived yet, and is
// turned away when there is none.
//
// Threading and lifetime: Start and Stop belong to the owner's thread; the
// accept loop runs on the server's own thread. Stop (and the destructor)
// closes the listener and every connection and joins all their threads. The
// archive reader must outlive the server.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Socket.h"
#include "updateserver/archive/FileArchiveReader.h"
#include "updateserver/http/HttpConnection.h"
#include "updateserver/http/HttpSettings.h"

namespace updateserver {

class HttpServer {
public:
    HttpServer(const archive::FileArchiveReader& reader, const HttpSettings& settings);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on the settings' port and starts serving; false when the port
    // is 0 or cannot be bound.
    [[nodiscard]] bool Start();
    // Tries the settings' port and the ones after it, attempts ports in all;
    // the port it got, or 0 when none could be bound.
    [[nodiscard]] uint16_t StartOnPortOrNext(int attempts);
    void Stop();

    uint16_t Port() const { return m_settings.port; }

private:
    void ServeLoop();
    void Admit(platform::SocketHandle connection, const platform::SockAddrIn& peer);
    // The connections held from the address; m_connectionMutex held.
    size_t HeldFrom(uint32_t address) const;
    // Closes the oldest connection still reading its request; false when there
    // is none. m_connectionMutex held.
    [[nodiscard]] bool DisplaceOldestReading();
    // Every connection, taken out of the list; destroying them joins their threads.
    std::vector<std::unique_ptr<HttpConnection>> TakeConnections();

    const archive::FileArchiveReader& m_reader;
    HttpSettings m_settings;
    platform::SocketHandle m_listener = platform::kInvalidSocket;
    std::atomic<bool> m_bRunning{false};
    std::mutex m_connectionMutex;
    std::vector<std::unique_ptr<HttpConnection>> m_connections;  // guarded by m_connectionMutex, oldest first
    std::thread m_thread;
};

}  // namespace updateserver
