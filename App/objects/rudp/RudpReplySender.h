// CRudpReplySender: sends the replies of this hub's services with acknowledgement, so that a
// service thread goes straight back to its next request instead of waiting for the requester's
// acknowledgement. A reply goes out at once on the thread that hands it over: from the port of
// the service whose request that thread serves (RudpServingScope), whose own thread then reads
// the acknowledgement in its receive loop and wakes nobody, or else from the sender's own port.
// The sender's thread only sends again what is not acknowledged in time, by the same retry table
// and wire as any acknowledged R/UDP send, and reads the acknowledgements that reach its port.
//
// What one requester can make it hold is bounded: a window of kWindowPerDestination
// unacknowledged replies per destination (address and reply port), so that one lost datagram
// holds up its own exchange and not those behind it; at most kMaxQueuedPerDestination more
// waiting behind the window and kMaxOutstanding in all; a reply beyond that is dropped and
// counted. When a destination never acknowledges, it is given up once a reply of it has had its
// last try, and everything still in flight or waiting for it is dropped with it.
//
// Threading: the owner starts and stops it; Send and Acknowledge may be called from any thread,
// and send what is due from the endpoint they are given, which belongs to the calling thread.
// The table of destinations is guarded by m_lock, which is never held while waiting or sending.
// RudpSendReply reaches the started sender of the process from any thread.
#pragma once

#include "foundation/AppThread.h"
#include "foundation/Message.h"
#include "objects/net/InetAddr.h"
#include "objects/net/InetSocket.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

class CRudpServer;
class CRudpSocket;

class CRudpReplySender : public CAppThread {
public:
    static constexpr size_t kWindowPerDestination = 8;
    static constexpr size_t kMaxQueuedPerDestination = 64;
    static constexpr size_t kMaxOutstanding = 1024;

    // What became of the replies handed over.
    struct Counts {
        uint64_t sent = 0;          // first transmissions
        uint64_t acknowledged = 0;  // acknowledged ("A" or "N")
        uint64_t dropped = 0;       // refused for a full queue, or dropped with a silent destination
        uint64_t abandoned = 0;     // sent on every try without an acknowledgement
    };

    CRudpReplySender();
    ~CRudpReplySender() override;

    // Opens the socket on a port the system picks, starts the thread and makes it the process's
    // reply sender. False when the socket cannot be opened.
    [[nodiscard]] bool Start();
    // Ends the thread; what is still unacknowledged is dropped. The process has no reply sender
    // afterwards.
    void Stop();

    // Sends the reply to the address and reply port of its reply header, with its slot and
    // cookie, from via's port when given (an endpoint of the calling thread that hands the
    // acknowledgements it receives to Acknowledge) and able to send, else from the sender's own;
    // false when it cannot be packed, names no destination, or is dropped.
    [[nodiscard]] bool Send(const CMessage& reply, CRudpSocket* via = nullptr);
    // Takes an acknowledgement (kRudpAckSize bytes) from the address of a destination: moves
    // its window on and sends, from via (as in Send), what waited for the room. False when the
    // bytes are no acknowledgement; one of nothing in flight is taken and ignored.
    [[nodiscard]] bool Acknowledge(const CInetAddr& from, const uint8_t* ack, CRudpSocket* via);
    [[nodiscard]] Counts GetCounts() const;

protected:
    uint32_t Run() override;

private:
    struct Outgoing {
        std::vector<uint8_t> bytes;
        uint32_t id = 0;
        uint32_t attempt = 0;
        uint32_t sentAt = 0;  // tick of the last transmission
    };
    struct Destination {
        CInetAddr address;
        std::deque<Outgoing> queue;  // the first inFlight are sent and unacknowledged
        size_t inFlight = 0;
    };

    // A datagram to send once m_lock is released, so that no send (which may have to wake the
    // receiving thread) holds up the service threads handing over replies.
    struct Transmission {
        CInetAddr to;
        std::vector<uint8_t> bytes;
    };

    // Sends what waits in the destination's queue while its window has room (m_lock held).
    void FillWindow(Destination& destination, uint32_t now, std::vector<Transmission>& due);
    // Marks the reply sent now and adds it to due (m_lock held).
    void TransmitOne(const Destination& destination, Outgoing& outgoing, uint32_t now, std::vector<Transmission>& due);
    // Sends again the destination's replies whose try has run out; false when one of them has
    // had its last try (m_lock held).
    [[nodiscard]] bool RetransmitDestination(Destination& destination, uint32_t now, std::vector<Transmission>& due);
    // Sends what is due from via, or from the sender's own socket (also what via fails to send).
    void Transmit(const std::vector<Transmission>& due, CRudpSocket* via);
    // Reads one datagram from the sender's socket and takes it as an acknowledgement.
    void ReadAcknowledgement();
    // Sends again every reply whose try has run out, and gives up on the destinations of those past
    // their last try.
    void RetransmitDue(uint32_t now);
    // Milliseconds until the next try runs out, at most kIdleWaitMs.
    int NextWaitMs(uint32_t now);
    void DropDestination(uint64_t key);

    InetSocket m_socket;
    std::vector<uint32_t> m_retries;
    mutable std::mutex m_lock;
    std::unordered_map<uint64_t, Destination> m_destinations;  // guarded by m_lock
    size_t m_nOutstanding = 0;                                 // guarded by m_lock
    uint32_t m_nTransactionId = 0;                             // guarded by m_lock
    std::atomic<uint64_t> m_nSent{0};
    std::atomic<uint64_t> m_nAcknowledged{0};
    std::atomic<uint64_t> m_nDropped{0};
    std::atomic<uint64_t> m_nAbandoned{0};
};

// Hands the reply to the process's started reply sender, sending it from the endpoint of the
// calling thread's serving scope when there is one; false when no sender runs (the caller then
// sends it itself) or the sender drops it.
[[nodiscard]] bool RudpSendReply(const CMessage& reply);
// Whether a reply sender runs in this process.
[[nodiscard]] bool RudpHasReplySender();
// The process's started reply sender, or null.
[[nodiscard]] CRudpReplySender* RudpGetReplySender();

// While it lives, the replies that RudpSendReply sends for the calling thread go out from the
// endpoint's port: a service thread opens one around each request it serves, so that its
// replies leave from the port the request came to and their acknowledgements come back to it.
// Lives on the serving thread's stack; scopes nest.
class RudpServingScope {
public:
    explicit RudpServingScope(CRudpServer& endpoint);
    ~RudpServingScope();
    RudpServingScope(const RudpServingScope&) = delete;
    RudpServingScope& operator=(const RudpServingScope&) = delete;

private:
    CRudpSocket* m_pPrevious;
};
