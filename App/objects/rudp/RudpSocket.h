// CRudpSocket: the core of an R/UDP endpoint: the datagram socket, the send
// with acknowledgement and retries, the receive path with its duplicate
// filter, acknowledgements, the retry table, the transaction ids, the port
// statistics and the last error. CRudpClient and CRudpServer build on it.
//
// Threading: an endpoint is used by one thread at a time (its service
// thread, or the caller the client pool hands it to). Interrupt may be called
// from any thread to wake the thread that waits on the endpoint; the owner
// then stops that thread before the endpoint is closed or destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/TickTimer.h"
#include "objects/net/InetAddr.h"
#include "objects/net/InetSocket.h"
#include "objects/rudp/RudpDatagram.h"
#include "objects/rudp/RudpDupFilter.h"
#include "objects/rudp/RudpErrors.h"
#include "objects/rudp/RudpPortStats.h"
#include "objects/rudp/RudpReceiveBatch.h"
#include "objects/rudp/RudpRetries.h"

// How a receiving endpoint reads its socket: a datagram at a time, or as many as wait (a service,
// which may be flooded) with their acknowledgements sent together before any is delivered. A
// service's socket stamps what it receives: a request whose first copy to arrive waited there,
// unacknowledged, for kLateRequestMs (its service stalled, or its process was stopped) may have
// been given up by its requester, whose tries ran out (and which took the far hub for mostly
// dead). It is refused as late ("N"), and never delivered, so that what it asks takes no effect
// that nobody waits for; the duplicate filter keeps the refusal with its id, so the copies of it
// that follow are refused too. Refused a little early, a request costs its requester only the
// asking again.
enum class RudpReads { OneAtATime, InBatches };
// How much earlier than its requester's give-up a request is refused. The requester gives up when
// its retry table (kRudpDefaultTotalMs from the first try) has run out, later on a loaded machine,
// and at most 1 ms a try earlier by its tick clock's rounding; the stamp is taken as the datagram
// arrives, after its requester sent it, so a request's age is its wait plus its time on the way
// (well under a millisecond on the hubs' network), and the wait is cut to whole milliseconds. The
// margin covers those with room for a way up to about 90 ms long.
inline constexpr uint32_t kLateRequestMarginMs = 100;
// The wait after which a request is refused as late: before its requester can have given up, if
// the copy read is its first try. What the receiver cannot know is which try a copy is (the wire
// carries no try number): when the first tries were lost on the way, the first copy to arrive is
// younger than the request by 250 ms a lost try (the default table's tries), up to 750 ms, and its
// requester gives up 1000 ms - 250 ms a lost try after it was sent. Such a request read between
// then and kLateRequestMs is still carried out after its requester gave up (for the last try
// alone, from 250 ms to 900 ms after it came), as is a request held up on the way for longer than
// its requester's tries: what it asks takes effect, and its requester, told that it failed, may
// ask again, so requests are made safe to ask again (nothing is undone on a reply's silence).
inline constexpr uint32_t kLateRequestMs = kRudpDefaultTotalMs - kLateRequestMarginMs;

class CRudpSocket {
public:
    explicit CRudpSocket(const char* name, RudpReads reads = RudpReads::OneAtATime);
    virtual ~CRudpSocket();
    CRudpSocket(const CRudpSocket&) = delete;
    CRudpSocket& operator=(const CRudpSocket&) = delete;

    // Opens the datagram socket (closing first). A receiving endpoint needs a
    // port and gets a duplicate filter (filter, or one of its own). The socket
    // is bound when a host or a port is given; otherwise it takes a port at
    // its first send. Without buffer, the endpoint makes one as large as the
    // largest datagram allows. An endpoint that only sends gets the default
    // retry table when it has none.
    [[nodiscard]] bool Open(bool receive, const char* host, uint16_t port, RudpDatagram* buffer = nullptr,
                            CRudpDupFilter* filter = nullptr);
    // Opens a receiving endpoint on a port of any local address that the system picks
    // (GetLocalPort tells which), with its own buffer and duplicate filter.
    [[nodiscard]] bool OpenOnAnyPort();
    void Close();
    // Wakes a thread waiting on the endpoint: its waits fail from then on. The endpoint can
    // still send, so that a reply its service thread answers as it stops leaves from its port.
    void Interrupt();

    // Installs a retry table of count tries over totalMs, linear or growing
    // by growthPercent per try (see FillRudpRetryTable). A callerTable is
    // used in place (the caller keeps it); keep leaves its values as they are.
    [[nodiscard]] bool SetRetries(uint32_t count, uint32_t totalMs, bool exponential, uint32_t growthPercent,
                                  uint32_t* callerTable = nullptr, bool keep = false);

    // Sends the datagram (its payload length set) with the kind and level,
    // under a new transaction id; any kind but 0 waits for an acknowledgement
    // after each try of the retry table.
    [[nodiscard]] bool SendTo(const CInetAddr& destination, RudpDatagram* datagram, uint8_t kind, uint8_t level);
    // Waits for the acknowledgement of the id from the destination: 1 (with
    // negative set for "N"), 0 on time-out, <0 on a socket wait error. Other
    // packets are counted and ignored.
    [[nodiscard]] int WaitForAckOfType(const CInetAddr& destination, uint32_t transactionId, uint32_t timeoutMs,
                                       bool* negative);
    // Sends bytes already made into a datagram, once, from this endpoint's port; a short send
    // counts a write error. The reply sender sends a service's replies so.
    [[nodiscard]] bool SendBytes(const CInetAddr& destination, const uint8_t* bytes, size_t length);
    // Sends the 8-byte acknowledgement; true when all of it went out.
    [[nodiscard]] bool SendAck(const CInetAddr& destination, uint32_t transactionId, bool accept, uint8_t recordVersion,
                               uint8_t level);
    // Waits (timeoutMs, -1 = without limit) for a datagram that Filter
    // delivers and that is no duplicate; acknowledges as Filter says. On
    // success *datagram is the endpoint's buffer, with its source address.
    [[nodiscard]] bool WaitForMessage(RudpDatagram** datagram, int32_t timeoutMs);
    // True when the sender's datagram with this id is not to be delivered (CRudpDupFilter).
    [[nodiscard]] bool DuplicateTestAndSet(uint32_t address, uint16_t port, uint32_t transactionId);

    // Multicast, addresses in host order. True on success.
    [[nodiscard]] bool SetMulticastInterface(uint32_t interfaceAddress);
    [[nodiscard]] bool SetMulticastTimeToLive(int hops);
    [[nodiscard]] bool JoinMulticastGroup(uint32_t group, uint32_t interfaceAddress);
    [[nodiscard]] bool LeaveMulticastGroup(uint32_t group, uint32_t interfaceAddress);

    // The code of the last failed operation (RudpErrors.h).
    [[nodiscard]] uint32_t GetLastError() const { return m_nLastError; }
    [[nodiscard]] bool IsOpen() const { return m_bOpen; }
    // The port the endpoint is bound to; 0 when it is not (yet) bound.
    [[nodiscard]] uint16_t GetLocalPort() const { return m_socket.GetLocalPort(); }
    [[nodiscard]] CRudpPortStats& GetStats() { return m_stats; }
    [[nodiscard]] const CRudpPortStats& GetStats() const { return m_stats; }
    [[nodiscard]] uint32_t GetRetryCount() const { return m_nRetryCount; }
    [[nodiscard]] const uint32_t* GetRetryTable() const { return m_pRetries; }

protected:
    // What to do with a received data datagram.
    struct FilterVerdict {
        bool m_bDeliver = false;
        bool m_bAcknowledge = false;
        bool m_bAccept = false;  // the acknowledgement's verdict: "A" or "N"
        // The datagram to deliver goes by the duplicate filter; a reply taken by its waiting
        // request does not: its slot takes it once, and refuses its copies.
        bool m_bFilterCopies = true;
    };

    // Classifies each received data datagram (its payload length and source
    // address set).
    virtual FilterVerdict Filter(RudpDatagram& datagram) = 0;
    // Takes an acknowledgement (kRudpAckSize bytes) that reached the receive path, as the
    // acknowledgements of the replies a service sends from its own port do; true when it was
    // one this endpoint waits for. Anything else shorter than a header is counted as too small.
    virtual bool TakeAcknowledgement(const CInetAddr& from, const uint8_t* ack);

    // How long a try waits for the reply alone before an acknowledgement may end it: the reply
    // mostly comes soon after its request's acknowledgement, and waking for that acknowledgement
    // first would cost every exchange a second switch of threads.
    static constexpr uint32_t kReplyFirstMs = 5;

    // How the tries of a request wait for its reply.
    struct ReplyWait {
        // True when the reply came within ms; the wait also ends when wakeAlso (when given)
        // becomes readable.
        std::function<bool(uint32_t ms, const InetSocket* wakeAlso)> wait;
        uint32_t timeoutMs = 0;  // how long the reply may take once acknowledged
    };

    // SendTo, but each try first looks whether replyWatch (the buffer a
    // reply to this datagram is copied into) has its reply already, and if
    // so ends the send as successful. With replyWait, a try waits for the
    // reply rather than for the acknowledgement, and reads the acknowledgement
    // when the reply has come or the try has run out: the requester is woken
    // once per exchange, by its reply, while the retry table and the
    // datagrams stay the same. After the first kReplyFirstMs of a try an
    // acknowledgement wakes it too, so that a refusal ("N") ends the tries at
    // once.
    [[nodiscard]] bool SendWatching(const CInetAddr& destination, RudpDatagram* datagram, uint8_t kind, uint8_t level,
                                    RudpDatagram* replyWatch, const ReplyWait* replyWait = nullptr);
    [[nodiscard]] bool Fail(uint32_t error);
    // Reads what waits on the socket, without waiting: acknowledges as Filter says and delivers
    // nothing.
    void AnswerWaiting();
    // Gives the socket's receive a time-out of ms: message waits of that long wait in the
    // receive itself (WaitsInReceive). False when the socket refuses it.
    [[nodiscard]] bool WaitInReceiveFor(uint32_t ms);
    [[nodiscard]] const InetSocket& GetSocket() const { return m_socket; }

    // The endpoint's buffer: what it sends from and receives into; null until
    // opened.
    RudpDatagram* m_pBuffer = nullptr;
    uint32_t m_nLastError = kRudpErrNone;
    CRudpPortStats m_stats;
    // While set, a message wait also ends (kRudpErrWokenElsewhere) when this socket becomes
    // readable.
    const InetSocket* m_pWakeAlso = nullptr;

private:
    // What one read of the socket gave.
    // NoneWaiting: a read of what waits found nothing; TimedOut: a receive that waited ran out.
    enum class Received { Datagram, Nothing, NoneWaiting, TimedOut, Failed };

    // Open's work; anyPort binds a receiving endpoint to a port the system picks.
    [[nodiscard]] bool OpenSocket(bool receive, const char* host, uint16_t port, bool anyPort, RudpDatagram* buffer,
                                  CRudpDupFilter* filter);
    // The steps of a send: the checks (an error code or kRudpErrNone), the header with a new
    // transaction id (returned), and the tries of an acknowledged send.
    [[nodiscard]] bool Transmit(const CInetAddr& destination, RudpDatagram* datagram, uint8_t kind, uint8_t level,
                                RudpDatagram* replyWatch, const ReplyWait* replyWait);
    [[nodiscard]] uint32_t CheckSend(const CInetAddr& destination, const RudpDatagram* datagram, uint8_t kind,
                                     uint8_t level) const;
    uint32_t Stamp(RudpDatagram& datagram, uint8_t kind, uint8_t level);
    [[nodiscard]] bool SendUntilAcknowledged(const CInetAddr& destination, const RudpDatagram& datagram, uint32_t id,
                                             RudpDatagram& replyWatch, const ReplyWait* replyWait);
    // One try's wait: for the acknowledgement (WaitForAckOfType's result), or with replyWait
    // for the reply and then for what acknowledgement has come meanwhile (0 when none has,
    // also when the reply came without one: the next try sees the reply). An acknowledgement
    // ends the try once it has lasted kReplyFirstMs (or the reply time-out, when shorter).
    [[nodiscard]] int AwaitTry(const CInetAddr& destination, uint32_t id, uint32_t timeoutMs,
                               const ReplyWait* replyWait, bool* negative);
    // Reads the packets waiting on the socket, without waiting, until the acknowledgement of
    // the id: 1 when it was there, 0 when not, <0 when the socket is gone.
    [[nodiscard]] int TakeWaitingAck(const CInetAddr& destination, uint32_t transactionId, bool* negative);
    void LogAckTimeout(const CInetAddr& destination, uint32_t transactionId);
    // The steps of WaitForMessage: the wait left (false once the time-out has passed), the wait
    // for a readable socket, one read into the buffer, and the filter, acknowledgement and
    // duplicate check of what was read (true to deliver it).
    [[nodiscard]] bool NextWait(CTickTimer& stopwatch, int32_t timeoutMs, bool first, int* wait);
    [[nodiscard]] bool WaitReadable(int wait, int32_t timeoutMs, CTickTimer& stopwatch);
    // Whether a wait of this long (kWaitForever: without limit) on this socket alone waits in the
    // receive itself, as long as the socket's receive time-out (WaitInReceiveFor) or without
    // limit when it has none: one system call instead of two.
    [[nodiscard]] bool WaitsInReceive(int wait) const;
    // The socket's WaitForRead, or with m_pWakeAlso a wait on both that answers kWokenElsewhere
    // when only the other became readable.
    [[nodiscard]] int WaitOwnOrOther(int wait);
    // Reads one datagram into the buffer; waitingOnly reads only one that waits already.
    [[nodiscard]] Received ReceiveOne(CInetAddr* from, bool waitingOnly);
    // What a read of length bytes into the buffer from the source came to.
    [[nodiscard]] Received Classify(int length, const CInetAddr& from);
    // The buffer holds a datagram of length bytes (header included) from the source.
    void HoldsDatagram(int length, const CInetAddr& from);
    // Counts and logs a read that failed with the socket error: Failed, or Nothing for a datagram
    // refused as too large, after which the wait goes on.
    [[nodiscard]] Received ReadFailed(int error);
    // Reads what waits into the batch, waiting for the first, and acknowledges all of it at once;
    // what is to be delivered stays in the batch (Nothing), or TimedOut or Failed.
    [[nodiscard]] Received ReceiveBatch();
    // Copies the batch's next datagram to deliver into the buffer; false when none is left.
    [[nodiscard]] bool TakeKept();
    void SendBatchAcknowledgements();
    // Filters the datagram in the buffer, acknowledges it as Filter says (with batch, among the
    // batch's acknowledgements) and tells whether to deliver it: not a duplicate, and not a
    // request refused as late.
    [[nodiscard]] bool Accept(const CInetAddr& from, CRudpReceiveBatch* batch = nullptr);
    // Whether the datagram in the buffer (a duplicate or not) is a request refused as late: a copy
    // of one refused so, or one late itself, whose refusal the duplicate filter keeps for its copies.
    [[nodiscard]] bool IsRefusedAsLate(const CInetAddr& from, uint32_t transactionId, bool duplicate);
    // Whether the datagram in the buffer is a request that its requester may have given up before
    // it was read (it waited for m_nWaitedMs, kLateRequestMs or more); logged when it is.
    [[nodiscard]] bool IsLateRequest(const CInetAddr& from) const;
    // Sends the acknowledgement of the datagram in the buffer with the verdict, or with batch adds
    // it to the batch's.
    void AcknowledgeBuffer(const CInetAddr& from, bool accept, CRudpReceiveBatch* batch);
    [[nodiscard]] bool SendOnce(const CInetAddr& destination, const RudpDatagram& datagram);
    // Reads one packet in the acknowledgement wait: 1 for the awaited
    // acknowledgement, 0 for anything else, <0 when the socket is gone; waitingOnly reads only
    // a packet that waits already, and answers 2 when none does.
    [[nodiscard]] int ReadAck(const CInetAddr& destination, uint32_t transactionId, bool* negative, bool waitingOnly);
    // The largest datagram the socket buffers allow, at most kRudpMaxDatagram.
    [[nodiscard]] size_t LargestDatagram();

    InetSocket m_socket;
    bool m_bOpen = false;
    std::unique_ptr<RudpDatagram> m_pOwnedBuffer;
    std::unique_ptr<CRudpDupFilter> m_pOwnedFilter;
    CRudpDupFilter* m_pFilter = nullptr;
    std::vector<uint32_t> m_ownedRetries;
    uint32_t* m_pRetries = nullptr;
    uint32_t m_nRetryCount = 0;
    uint32_t m_nTransactionId;
    uint32_t m_nReceiveTimeoutMs = 0;  // the socket's receive time-out; 0: none
    RudpReads m_reads;
    std::unique_ptr<CRudpReceiveBatch> m_pBatch;  // with RudpReads::InBatches, once open to receive
    uint32_t m_nWaitedMs = 0;                     // how long the datagram in the buffer waited to be read; 0: not known
};
