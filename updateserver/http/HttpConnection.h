// HttpConnection: one accepted HTTP connection on a socket that never
// blocks: it reads the request as it comes, then sends the answer as fast as
// the client takes it, and tells its owner when it is overdue: a request that
// has not come whole within the read time-out, or an answer that the client
// has taken nothing of for the write time-out.
//
// Threading and lifetime: made, driven and destroyed by the server's serving
// thread alone. The destructor shuts the sending side down and closes the
// socket, or resets it when the client stopped taking its answer, so that
// what it would not take is dropped at once instead of kept for it. The archive reader and the settings must outlive
// it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/Socket.h"
#include "updateserver/archive/FileArchiveReader.h"
#include "updateserver/http/HttpSession.h"
#include "updateserver/http/HttpSettings.h"

namespace updateserver {

class HttpConnection {
public:
    using Clock = std::chrono::steady_clock;

    enum class State {
        Reading,  // waits for the rest of the request
        Sending,  // waits until the client can take more of the answer
        Ended,    // answered, refused, gone or failed: to be destroyed
    };

    // socket: accepted and set not to block.
    HttpConnection(platform::SocketHandle socket, const platform::SockAddrIn& peer,
                   const archive::FileArchiveReader& reader, const HttpSettings& settings);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // The socket is ready (or ended): reads or sends what it can. The state after. The times it
    // notes are read from the clock as they happen, so that time spent on other connections, or on
    // checking an entry before its answer, never shortens a time-out.
    State OnReady();
    // True when the connection has not read its request, or the client has
    // taken nothing, within its time; its owner then ends it.
    [[nodiscard]] bool IsOverdue(Clock::time_point now) const;
    // Says in the debug log which time-out the connection overran.
    void TraceOverdue() const;

    State GetState() const { return m_state; }
    // When the client last sent something, or connected.
    Clock::time_point LastHeard() const { return m_lastHeard; }
    platform::SocketHandle Socket() const { return m_socket; }
    // The client's address, host order.
    uint32_t PeerAddress() const { return m_peerAddress; }

private:
    State ReadOn();
    State SendOn();
    // Gathers the next pieces of the answer; false when it was given whole.
    bool GatherAnswer();

    const platform::SocketHandle m_socket;
    const uint32_t m_peerAddress;
    const HttpSettings& m_settings;
    HttpSession m_session;
    State m_state = State::Reading;
    Clock::time_point m_deadline;  // of the request, then of the client's next take
    Clock::time_point m_lastHeard;
    std::string m_output;  // gathered and not sent yet, from m_sent on
    size_t m_sent = 0;
};

}  // namespace updateserver
