// CAPClientThread: the thread of one console connection. It reads the console's requests, hands
// them to the connection's session table and writes the answers; the sessions' devices write
// their notifications through the same framed channel from their own threads.
//
// Threading and lifetime: made and started by the server's accept loop, after which it owns
// itself and its connection: it ends when the console closes, a read or write fails, a request id
// is out of range, a notification cannot be written in time, no session has logged in within
// the log-in time, or a frame that has begun has not ended in time; then it destroys its
// sessions, closes the connection and deletes itself. The connection holds one of the service's
// places (until a session logs in, one of its address's share), through which a newer connection
// may have it give way (it ends as NotifyFailed ends it), and the log-in requests of an address that
// keeps failing are held back (the server's throttle, shared by every connection), and so are the
// texts of a console that sends them faster than their rate (CAPTextRate). Its password checks
// wait their turn at the process's places for hashes on this thread, and one whose console has
// gone is dropped (platform::HashTurn), so a console that closes ends its thread at once. Every
// living client thread is in one list, which the hub-change callback walks under its lock.
#pragma once

#include "directors/ap/APRecordNotify.h"
#include "directors/ap/APSessionTable.h"
#include "directors/ap/APTextRate.h"
#include "foundation/AppThread.h"
#include "foundation/FramedChannel.h"
#include "objects/net/CAPConnStream.h"
#include "objects/net/SockAddr.h"
#include "platform/PlacesBeforeLogin.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace platform {
class LoginThrottle;
}  // namespace platform

struct SAPClientOptions {
    SAPSessionOptions sessions;
    // A connection without a logged-in session is closed after this long.
    int loginTimeoutMs = 30000;
    // A write to the console may take this long before the connection is cut.
    int writeTimeoutMs = 10000;
    // A frame must have come whole this long after its first byte, or the connection is closed.
    int frameTimeoutMs = 10000;
};

class CAPClientThread final : public CAppThread, public CAPRecordNotify, public CAPPacing {
public:
    // The place is the connection's place before log-in; the throttle counts refused log-ins.
    CAPClientThread(std::unique_ptr<CAPConnStream> stream, const CSockAddr& peer, const SAPClientOptions& options,
                    std::shared_ptr<platform::LoginThrottle> throttle, platform::PlacesBeforeLogin::Place place);
    ~CAPClientThread() override;

    // Shuts the connection, so that the reader returns and the thread ends.
    void NotifyFailed() override;

    // Waits the throttle's delay for the peer's address, or less when the connection ends.
    void HoldBackLogIn() override;
    // Waits until the connection's texts are back to their rate, or less when it ends.
    void HoldBackText() override;
    void NoteRefusedLogIn() override;
    // The connection's place no longer counts against its address's share.
    void NoteLoggedIn() override;

    // The client threads alive now, counted until their destruction has ended.
    static size_t CountLiving();
    // Shuts every connection and waits until every client thread has ended (hub teardown).
    static void CloseAllAndWait();
    // Registers the hub-change callback with the object directory, once for each directory.
    static void RegisterHostCallback();
    // Tells every connection's sessions that the hub went away.
    static void NotifyHostDied(uint32_t hostId);

protected:
    bool WriteRecord(const CTaggedRecord& record) override;

private:
    // Counts the thread among the living from its construction to the end of its destruction.
    class CLiving {
    public:
        CLiving();
        ~CLiving();
        CLiving(const CLiving&) = delete;
        CLiving& operator=(const CLiving&) = delete;
    };

    uint32_t Run() override;
    // Waits for the first byte of the next request: until the log-in deadline while no session
    // has logged in, else as long as the connection lasts. False when it will not come.
    bool WaitForRequest(uint64_t loginDeadlineMs);
    // The time by which a frame that begins now must have come whole.
    uint64_t FrameDeadline(uint64_t loginDeadlineMs) const;
    // Waits that long (on the clock), or less when the connection ends.
    void HoldBack(uint32_t milliseconds);

    CLiving m_living;
    std::unique_ptr<CAPConnStream> m_pStream;
    CSockAddr m_peer;
    CFramedChannel m_channel;
    const SAPClientOptions m_options;
    const std::shared_ptr<platform::LoginThrottle> m_pThrottle;
    platform::PlacesBeforeLogin::Place m_placeBeforeLogIn;
    CAPTextRate m_textRate;
    // Wakes a held-back log-in when the connection ends. Declared before the sessions, so that a
    // device thread that reports a failure while they are destroyed still finds them.
    std::mutex m_holdLock;
    std::condition_variable m_holdWake;
    CAPSessionTable m_sessions;
};
