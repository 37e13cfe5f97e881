// HttpServer: the template HTTP server over an archive. It answers GET and
// POST requests, one connection after another on one thread, with the
// archive's files; pages carry server-side includes.
//
// Threading and lifetime: Start and Stop belong to the owner's thread; the
// connections are served on the server's own thread. Every connection has a
// deadline for its request and a write time-out, so that no client holds the
// thread for longer. Stop (and the destructor) closes the listener, ends the
// connection being served and joins the thread. The archive reader must
// outlive the server.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Socket.h"
#include "updateserver/archive/FileArchiveReader.h"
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
    void ServeConnection(platform::SocketHandle connection, const platform::SockAddrIn& peer);

    const archive::FileArchiveReader& m_reader;
    HttpSettings m_settings;
    platform::SocketHandle m_listener = platform::kInvalidSocket;
    std::atomic<bool> m_bRunning{false};
    std::mutex m_connectionMutex;
    platform::SocketHandle m_connection = platform::kInvalidSocket;  // guarded by m_connectionMutex
    std::thread m_thread;
};

}  // namespace updateserver
