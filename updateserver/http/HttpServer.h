// HttpServer: the template HTTP server over an archive. It answers GET and
// POST requests with the archive's files; pages carry server-side includes.
//
// One serving thread watches every connection at once and serves each as its
// bytes come and as its client takes the answer, so that a client that sends
// nothing or stops reading holds up no other: each has a deadline for its
// request and a write time-out, and overrunning one closes that client alone.
// Places are bounded: one address holds at most half of them at once, and its
// connections beyond that wait their turn, accepted, in the order they came,
// until one of its places frees. When every place is held, a newcomer
// displaces the connection whose request has not arrived yet and whose client
// has sent nothing for longest, and waits its turn when there is none. The connections waiting are bounded too:
// when they are that many, the address with the most of them gives up its
// newest one, the newcomer itself when it is from that address.
//
// Threading and lifetime: Start and Stop belong to the owner's thread; the
// serving thread owns the listener's events and every connection. Stop (and
// the destructor) ends the serving thread, then closes every connection. The
// archive reader must outlive the server.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/Poller.h"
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
    using Clock = HttpConnection::Clock;
    // The connections that hold places, by id: the oldest first.
    using Connections = std::map<uint64_t, std::unique_ptr<HttpConnection>>;

    // A connection accepted that waits for a place.
    struct Waiting {
        platform::SocketHandle socket = platform::kInvalidSocket;
        platform::SockAddrIn peer;
    };

    [[nodiscard]] bool Listen();
    void ServeLoop();
    // Accepts the connections that have come, a bounded number at once.
    void AcceptComing();
    void Admit(platform::SocketHandle socket, const platform::SockAddrIn& peer);
    // Gives the connection a place and serves what it sent already.
    void Open(platform::SocketHandle socket, const platform::SockAddrIn& peer);
    void Wait(platform::SocketHandle socket, const platform::SockAddrIn& peer);
    // Frees a place to wait for a newcomer from the address: the newest connection waiting of the
    // address with the most waiting gives way; false when that is the newcomer's own address.
    [[nodiscard]] bool MakeRoomToWait(uint32_t address);
    void OnReady(uint64_t id);
    // Destroys the connection and gives its place to the first connection
    // waiting that may take it.
    void End(Connections::iterator connection);
    // Destroys the connection and frees its place.
    void Forget(Connections::iterator connection);
    void OpenWaiting();
    void EndOverdue(Clock::time_point now);
    // Ends the connection still reading its request whose client has sent
    // nothing for longest; false when there is none.
    [[nodiscard]] bool DisplaceSilentLongest();
    // Pauses accepting after a failed accept, or takes it up again once the pause is over.
    void PauseAccepting(Clock::time_point now);
    void ResumeAcceptingWhenDue(Clock::time_point now);
    // The places one address may hold at once.
    size_t Share() const;
    size_t HeldFrom(uint32_t address) const;
    void CloseAll();

    const archive::FileArchiveReader& m_reader;
    HttpSettings m_settings;
    platform::SocketHandle m_listener = platform::kInvalidSocket;
    std::atomic<bool> m_bRunning{false};
    std::thread m_thread;
    platform::Poller m_poller;
    // The following belong to the serving thread while it runs.
    Connections m_connections;
    std::unordered_map<uint32_t, size_t> m_heldFrom;  // places held, by address
    std::deque<Waiting> m_waiting;                    // oldest first
    uint64_t m_lastId = 0;
    bool m_bAccepting = true;
    Clock::time_point m_resumeAccepting;
    Clock::time_point m_nextSweep;
};

}  // namespace updateserver
