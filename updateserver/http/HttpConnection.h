// HttpConnection: one accepted HTTP connection, served by an HttpSession on a
// thread of its own, so that a client that sends nothing or stops reading holds
// up no other client.
//
// Threading and lifetime: the server makes, starts, closes and destroys it on
// its accept thread (or its owner's, at Stop); the connection's own thread
// serves the session and closes the socket when it ends. Close may come at any
// time: it shuts the socket down, so that the session ends at its next read or
// write. The destructor closes and joins. The archive reader and the settings
// must outlive it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/Socket.h"
#include "updateserver/archive/FileArchiveReader.h"
#include "updateserver/http/HttpSettings.h"

namespace updateserver {

class HttpConnection {
public:
    HttpConnection(platform::SocketHandle socket, const platform::SockAddrIn& peer,
                   const archive::FileArchiveReader& reader, const HttpSettings& settings);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    void Start();
    void Close();

    bool HasEnded() const { return m_bEnded.load(); }
    // True until the whole request has arrived: a connection that has not sent
    // its request yet is the one to give way to a newcomer.
    bool IsReadingRequest() const { return !m_bRequestRead.load() && !m_bClosed.load() && !HasEnded(); }
    // The client's address, host order.
    uint32_t PeerAddress() const { return m_peerAddress; }

private:
    void Serve();

    const platform::SockAddrIn m_peer;
    const uint32_t m_peerAddress;
    const archive::FileArchiveReader& m_reader;
    const HttpSettings& m_settings;
    std::mutex m_socketMutex;
    platform::SocketHandle m_socket;  // guarded by m_socketMutex; closed by the connection's thread
    std::atomic<bool> m_bRequestRead{false};
    std::atomic<bool> m_bEnded{false};
    std::atomic<bool> m_bClosed{false};  // Close was called
    std::thread m_thread;
};

}  // namespace updateserver
