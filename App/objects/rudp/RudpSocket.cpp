// CRudpSocket: the core of an R/UDP endpoint.
#include "objects/rudp/RudpSocket.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "foundation/TickTimer.h"
#include "objects/rudp/RudpLog.h"
#include "objects/rudp/RudpRetries.h"
#include "platform/Clock.h"
#include "platform/Socket.h"
#include "platform/SocketByteOrder.h"

namespace {

// Addresses are in host order, and every one at or above kRudpFirstGroupAddress counts as a group.
// CheckSend uses this to refuse acknowledged sends to such an address, and Accept uses it to send
// no acknowledgement to a datagram whose source is one.
bool IsGroupAddress(uint32_t address) { return address >= kRudpFirstGroupAddress; }

// What WaitOwnOrOther answers when only the other socket became readable.
constexpr int kWokenElsewhere = -2;
// What ReadAck answers when it reads only what waits and nothing does.
constexpr int kNothingWaiting = 2;

// Socket waits take an int, so a uint32_t above INT_MAX is capped instead of wrapping to a
// negative value. For example, 0xFFFFFFFF becomes 2147483647.
int ClampToInt(uint32_t milliseconds) { return milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds); }

// Turns a raw peer address from a batch entry into a CInetAddr by overwriting its socket address.
CInetAddr AddressOf(const platform::SockAddrIn& peer) {
    CInetAddr address;
    *address.GetSockAddr() = peer;
    return address;
}

}  // namespace

// Seeds the transaction id from the tick clock. Stamp increments the id before using it, so the
// first id sent is the seed plus one.
CRudpSocket::CRudpSocket(const char* name, RudpReads reads)
    : m_stats(name), m_nTransactionId(platform::GetTickCount()), m_reads(reads) {}

// Close does nothing on an endpoint that is not open, so destroying one that never opened is
// harmless.
CRudpSocket::~CRudpSocket() { Close(); }

bool CRudpSocket::Open(bool receive, const char* host, uint16_t port, RudpDatagram* buffer, CRudpDupFilter* filter) {
    return OpenSocket(receive, host, port, false, buffer, filter);
}

// Port 0 with anyPort passes the port check in OpenSocket and is bound, so the system picks the
// port.
bool CRudpSocket::OpenOnAnyPort() { return OpenSocket(true, nullptr, 0, true, nullptr, nullptr); }

bool CRudpSocket::OpenSocket(bool receive, const char* host, uint16_t port, bool anyPort, RudpDatagram* buffer,
                             CRudpDupFilter* filter) {
    // Reopening drops the old socket, but an owned buffer, an owned filter and the retry table are
    // kept for reuse. An owned filter therefore keeps the ids it remembers across a reopen.
    Close();
    // A receiving endpoint needs a fixed port unless anyPort is set. On every early return m_bOpen
    // stays false.
    if (receive && port == 0 && !anyPort)
        return false;
    if (buffer != nullptr && !buffer->HasBytes())
        return false;
    if (m_socket.Create(false) != 0)
        return false;
    const size_t largest = LargestDatagram();
    // A datagram no larger than the header leaves no room for a payload. The socket just created
    // is closed again.
    if (largest <= kRudpHeaderSize) {
        m_socket.Close();
        return false;
    }
    if (buffer == nullptr) {
        // The payload capacity is the largest datagram minus the header. An owned buffer of the
        // same capacity is reused; otherwise a new one replaces it.
        const auto capacity = static_cast<uint32_t>(largest - kRudpHeaderSize);
        if (!m_pOwnedBuffer || m_pOwnedBuffer->GetCapacity() != capacity)
            m_pOwnedBuffer = std::make_unique<RudpDatagram>(capacity);
        buffer = m_pOwnedBuffer.get();
    }
    m_pBuffer = buffer;
    // Without a host, a port or anyPort the socket stays unbound, and the system assigns its port
    // at the first send.
    if ((host != nullptr || port != 0 || anyPort) && m_socket.Bind(port, host) != 0)
        return false;
    if (receive) {
        // A caller's filter is used as given. Otherwise the endpoint's own filter is made once and
        // reused on later opens.
        if (filter == nullptr) {
            if (!m_pOwnedFilter)
                m_pOwnedFilter = std::make_unique<CRudpDupFilter>();
            filter = m_pOwnedFilter.get();
        }
        m_pFilter = filter;
        // Stamps that cannot be had leave every request on time, as before.
        if (m_reads == RudpReads::InBatches) {
            // Each batch entry is sized for a full datagram, header included, matching the buffer
            // it is copied into.
            m_pBatch = std::make_unique<CRudpReceiveBatch>(m_pBuffer->GetCapacity() + kRudpHeaderSize);
            static_cast<void>(platform::SetArrivalStamps(m_socket.GetHandle(), true));
        }
    }
    // Only a send-only endpoint gets the default retry table. A receiving endpoint has none until
    // SetRetries is called, and CheckSend refuses its acknowledged sends with kRudpErrNoRetries.
    if (!receive && m_nRetryCount == 0 && !SetRetries(kRudpDefaultTries, kRudpDefaultTotalMs, false, 0))
        return false;
    m_bOpen = true;
    return true;
}

// Only the flag and the socket are cleared. Buffers, the filter, the batch and the retry table
// remain.
void CRudpSocket::Close() {
    if (!m_bOpen)
        return;
    m_bOpen = false;
    m_socket.Close();
}

void CRudpSocket::Interrupt() {
    // Only the receive direction is shut down. Waits then see kErrShutDown in ReadAck or
    // ReadFailed, while sends still go out.
    static_cast<void>(platform::ShutdownSocket(m_socket.GetHandle(), platform::ShutdownDirection::Receive));
}

bool CRudpSocket::SetRetries(uint32_t count, uint32_t totalMs, bool exponential, uint32_t growthPercent,
                             uint32_t* callerTable, bool keep) {
    // A table of no tries is refused before anything changes.
    if (count == 0)
        return false;
    // An exponential table must grow; refuse it before the current one goes.
    if (exponential && growthPercent <= 100 && !keep)
        return false;
    // A caller's table replaces the owned one, whose storage is freed.
    if (callerTable != nullptr) {
        m_ownedRetries.clear();
        m_pRetries = callerTable;
    } else if (m_pRetries != m_ownedRetries.data() || m_ownedRetries.size() != count) {
        m_ownedRetries.assign(count, 0);
        m_pRetries = m_ownedRetries.data();
    }
    m_nRetryCount = count;
    if (keep)
        return true;
    // Unless keep is set, the table's values come from FillRudpRetryTable, and its result is the
    // result.
    return FillRudpRetryTable(m_pRetries, count, totalMs, exponential, growthPercent);
}

bool CRudpSocket::SendTo(const CInetAddr& destination, RudpDatagram* datagram, uint8_t kind, uint8_t level) {
    // The datagram is its own reply watch, so a reply copied into the same buffer ends the tries.
    return SendWatching(destination, datagram, kind, level, datagram);
}

bool CRudpSocket::SendWatching(const CInetAddr& destination, RudpDatagram* datagram, uint8_t kind, uint8_t level,
                               RudpDatagram* replyWatch, const ReplyWait* replyWait) {
    // The last error is cleared here and set only by Fail, so GetLastError describes this send.
    m_nLastError = kRudpErrNone;
    const bool sent = Transmit(destination, datagram, kind, level, replyWatch, replyWait);
    m_stats.Count(sent ? RudpCounter::SendOk : RudpCounter::SendError);
    return sent;
}

bool CRudpSocket::Fail(uint32_t error) {
    m_nLastError = error;
    return false;
}

uint32_t CRudpSocket::CheckSend(const CInetAddr& destination, const RudpDatagram* datagram, uint8_t kind,
                                uint8_t level) const {
    // Checks run in this order. There must be bytes. Acknowledged kinds need a retry table. Level
    // 0 is never sendable, and level 1 only with the unacknowledged or message kind. Acknowledged
    // kinds may not go to a group address.
    if (datagram == nullptr || !datagram->HasBytes())
        return kRudpErrNoData;
    if (kind != kRudpKindUnacknowledged && m_nRetryCount == 0)
        return kRudpErrNoRetries;
    if (level == 0 || (level == 1 && kind != kRudpKindUnacknowledged && kind != kRudpKindMessage))
        return kRudpErrNotAllowed;
    if (kind != kRudpKindUnacknowledged && IsGroupAddress(destination.GetAddress()))
        return kRudpErrNotAllowed;
    return kRudpErrNone;
}

uint32_t CRudpSocket::Stamp(RudpDatagram& datagram, uint8_t kind, uint8_t level) {
    // Zero is skipped: an id of 0xFFFFFFFF steps to 0 and then on to 1.
    if (++m_nTransactionId == 0)
        ++m_nTransactionId;
    datagram.SetTransactionId(m_nTransactionId);
    datagram.SetProtocolVersion(kRudpProtocolVersion);
    datagram.SetLevel(level);
    datagram.SetKind(kind);
    return m_nTransactionId;
}

bool CRudpSocket::Transmit(const CInetAddr& destination, RudpDatagram* datagram, uint8_t kind, uint8_t level,
                           RudpDatagram* replyWatch, const ReplyWait* replyWait) {
    if (const uint32_t error = CheckSend(destination, datagram, kind, level); error != kRudpErrNone)
        return Fail(error);
    const uint32_t id = Stamp(*datagram, kind, level);
    // Every kind except kRudpKindUnacknowledged goes through the tries; all tries of one send
    // share this id.
    if (kind != kRudpKindUnacknowledged)
        return SendUntilAcknowledged(destination, *datagram, id, *replyWatch, replyWait);
    // An unacknowledged datagram is sent once, and only a short send fails it.
    if (!SendOnce(destination, *datagram))
        return Fail(kRudpErrShortSend);
    return true;
}

bool CRudpSocket::SendUntilAcknowledged(const CInetAddr& destination, const RudpDatagram& datagram, uint32_t id,
                                        RudpDatagram& replyWatch, const ReplyWait* replyWait) {
    // The flag is cleared first, so a reply from an earlier exchange cannot end this one.
    replyWatch.SetReplied(false);
    // Try number attempt waits m_pRetries[attempt] ms. For example, four entries of 250 make up to
    // four sends over about 1000 ms.
    for (uint32_t attempt = 0; attempt < m_nRetryCount; ++attempt) {
        if (replyWatch.IsReplied())
            return true;
        if (!SendOnce(destination, datagram))
            return Fail(kRudpErrShortSend);
        m_stats.CountTransmission(attempt);
        bool negative = false;
        const int acknowledged = AwaitTry(destination, id, m_pRetries[attempt], replyWait, &negative);
        // A negative result is a failed socket wait, for example after Interrupt. It ends the send
        // at once, with no further tries.
        if (acknowledged < 0) {
            m_stats.Count(RudpCounter::AckWaitError, destination.GetAddress(), destination.GetPort());
            return Fail(kRudpErrAckWait);
        }
        // On a time-out the same bytes and id are sent again, so the receiver's duplicate filter
        // can know the copy.
        if (acknowledged == 0)
            continue;
        // A refusal ("N") ends the send without using the remaining tries.
        if (negative) {
            m_stats.Count(RudpCounter::NackReceived, destination.GetAddress(), destination.GetPort());
            return Fail(kRudpErrRefused);
        }
        m_stats.Count(RudpCounter::AckReceived);
        return true;
    }
    // A reply that came during the last wait answers the request all the same.
    if (replyWatch.IsReplied())
        return true;
    return Fail(kRudpErrTimeout);
}

bool CRudpSocket::SendOnce(const CInetAddr& destination, const RudpDatagram& datagram) {
    // Sends the header and payload as one datagram.
    return SendBytes(destination, datagram.GetBytes(), datagram.GetDatagramLength());
}

bool CRudpSocket::SendBytes(const CInetAddr& destination, const uint8_t* bytes, size_t length) {
    const int sent = static_cast<int>(length);
    // Success needs the whole length to go out; a short or failed send counts a write error
    // against the destination.
    if (m_socket.SendTo(&destination, bytes, sent) == sent)
        return true;
    m_stats.Count(RudpCounter::WriteError, destination.GetAddress(), destination.GetPort());
    return false;
}

// The base takes no acknowledgement, so Classify goes on to its size check with the packet.
bool CRudpSocket::TakeAcknowledgement(const CInetAddr&, const uint8_t*) { return false; }

int CRudpSocket::AwaitTry(const CInetAddr& destination, uint32_t id, uint32_t timeoutMs, const ReplyWait* replyWait,
                          bool* negative) {
    if (replyWait == nullptr)
        return WaitForAckOfType(destination, id, timeoutMs, negative);
    CTickTimer stopwatch;
    // The first wait leaves the socket out, so no acknowledgement can wake it. For example, a 250
    // ms try with a 3000 ms reply time-out first waits 5 ms for the reply alone.
    const uint32_t first = std::min({timeoutMs, replyWait->timeoutMs, kReplyFirstMs});
    bool replied = replyWait->wait(first, nullptr);
    // Reads the acknowledgements that arrived during the first wait, without blocking.
    int acknowledged = TakeWaitingAck(destination, id, negative);
    // The stopwatch started before the first wait. After a 5 ms first wait of a 250 ms try, the
    // next wait is for up to 245 ms for the reply or a readable socket.
    for (uint32_t elapsed = stopwatch.Elapsed(); acknowledged == 0 && !replied && elapsed < timeoutMs;
         elapsed = stopwatch.Elapsed()) {
        // Passing the socket lets a refusal or acceptance wake the wait, so a refusal ends the
        // tries early.
        replied = replyWait->wait(timeoutMs - elapsed, &m_socket);
        acknowledged = TakeWaitingAck(destination, id, negative);
    }
    // A reply without its acknowledgement (still on its way, or lost) is seen by the next try.
    if (acknowledged == 0 && !replied)
        LogAckTimeout(destination, id);
    return acknowledged;
}

int CRudpSocket::TakeWaitingAck(const CInetAddr& destination, uint32_t transactionId, bool* negative) {
    // Packets that are not the awaited acknowledgement come back as 0 and are dropped, and the
    // loop reads on. Only the acknowledgement, a socket failure or an empty socket end it.
    for (;;) {
        const int verdict = ReadAck(destination, transactionId, negative, true);
        if (verdict != 0)
            return verdict == kNothingWaiting ? 0 : verdict;
    }
}

int CRudpSocket::WaitForAckOfType(const CInetAddr& destination, uint32_t transactionId, uint32_t timeoutMs,
                                  bool* negative) {
    CTickTimer stopwatch;
    // The deadline is counted from the start of this wait, so ignored packets do not extend it.
    // Each wait is clamped to the time left.
    for (uint32_t elapsed = stopwatch.Elapsed(); elapsed < timeoutMs; elapsed = stopwatch.Elapsed()) {
        const int ready = m_socket.WaitForRead(ClampToInt(timeoutMs - elapsed));
        // A failed socket wait, such as one after Interrupt, is returned negative to the tries.
        if (ready < 0)
            return ready;
        if (ready == 0)
            continue;
        const int verdict = ReadAck(destination, transactionId, negative, false);
        if (verdict != 0)
            return verdict;
    }
    LogAckTimeout(destination, transactionId);
    return 0;
}

void CRudpSocket::LogAckTimeout(const CInetAddr& destination, uint32_t transactionId) {
    RUDP_LOG(kRudpUnitCore, "ERROR: --WaitForAckOfType taking Timeout exit on RecvAddr (%X:%d)! Message TID was %d\n",
             destination.GetAddress(), destination.GetPort(), transactionId);
}

int CRudpSocket::ReadAck(const CInetAddr& destination, uint32_t transactionId, bool* negative, bool waitingOnly) {
    // The buffer holds exactly one acknowledgement. Any other length, longer packets included, is
    // rejected below.
    uint8_t ack[kRudpAckSize] = {};
    CInetAddr from;
    // A packet read here carries no arrival stamp, so the waited time goes back to 0 ("not
    // known").
    m_nWaitedMs = 0;
    const int length = waitingOnly ? m_socket.ReceiveWaitingFrom(&from, ack, sizeof ack)
                                   : m_socket.ReceiveFrom(&from, ack, sizeof ack);
    const uint32_t fromAddress = from.GetAddress();
    const uint16_t fromPort = from.GetPort();
    if (length != static_cast<int>(kRudpAckSize)) {
        // A shut-down socket ends the tries with -1, whatever the read mode.
        if (length < 1 && platform::LastSocketError() == platform::kErrShutDown)
            return -1;
        if (waitingOnly && length < 0 && platform::LastSocketError() == platform::kErrWouldBlock)
            return kNothingWaiting;
        // A longer packet is refused by the socket; it counts as a wrong size.
        const bool tooLong = length < 1 && platform::LastSocketError() == platform::kErrMessageSize;
        // A failed read counts as AckError, unless it failed as too long. A too-long packet or a
        // read of the wrong size counts as AckSize. Either way 0 is returned, so the wait goes on.
        m_stats.Count(length < 1 && !tooLong ? RudpCounter::AckError : RudpCounter::AckSize, fromAddress, fromPort);
        RUDP_LOG(kRudpUnitCore, "INFO: Bad ACK size. Packet ignored! from (%X:%d)!\n", fromAddress, fromPort);
        return 0;
    }
    // Only the destination's address and port may acknowledge; anything from elsewhere is ignored.
    if (!(from == destination)) {
        m_stats.Count(RudpCounter::BadAddress, fromAddress, fromPort);
        RUDP_LOG(kRudpUnitCore, "INFO: Bad address. Packet ignored! from (%X:%d), expected (%X:%d)!\n", fromAddress,
                 fromPort, destination.GetAddress(), destination.GetPort());
        return 0;
    }
    if (ack[rudp_offset::kProtocolVersion] != kRudpProtocolVersion) {
        m_stats.Count(RudpCounter::BadVersion, fromAddress, fromPort);
        RUDP_LOG(kRudpUnitCore, "INFO: Bad version. Packet ignored! (%X:%d)!\n", fromAddress, fromPort);
        return 0;
    }
    // The kind byte carries the verdict: accepted or refused. Any other value is not an
    // acknowledgement.
    const uint8_t verdict = ack[rudp_offset::kKind];
    if (verdict != kRudpAckAccepted && verdict != kRudpAckRefused) {
        m_stats.Count(RudpCounter::NotAck, fromAddress, fromPort);
        RUDP_LOG(kRudpUnitCore, "INFO: Not an Ack. Packet ignored! (%X:%d)!\n", fromAddress, fromPort);
        return 0;
    }
    // The id is read big-endian. Tries share an id, so any try's acknowledgement matches, while
    // one for an earlier send does not.
    const uint32_t received = platform::LoadBig32(ack + rudp_offset::kTransactionId);
    if (received != transactionId) {
        m_stats.Count(RudpCounter::BadTransactionId, fromAddress, fromPort);
        RUDP_LOG(kRudpUnitCore,
                 "INFO: Message Id mismatch. Packet ignored! (%X:%d)! Expected TID %d, Received TID %d\n", fromAddress,
                 fromPort, transactionId, received);
        return 0;
    }
    *negative = verdict == kRudpAckRefused;
    return 1;
}

bool CRudpSocket::SendAck(const CInetAddr& destination, uint32_t transactionId, bool accept, uint8_t recordVersion,
                          uint8_t level) {
    uint8_t ack[kRudpAckSize];
    // The acknowledgement echoes the datagram's level and record version along with the verdict
    // and id.
    BuildRudpAck(ack, level, accept, recordVersion, transactionId);
    if (m_socket.SendTo(&destination, ack, sizeof ack) == static_cast<int>(sizeof ack)) {
        m_stats.Count(RudpCounter::AckSent);
        return true;
    }
    // A failed or short send counts AckSend against the destination.
    m_stats.Count(RudpCounter::AckSend, destination.GetAddress(), destination.GetPort());
    return false;
}

bool CRudpSocket::WaitForMessage(RudpDatagram** datagram, int32_t timeoutMs) {
    m_nLastError = kRudpErrNone;
    // Only an endpoint opened to receive has both a buffer and a filter.
    if (m_pBuffer == nullptr || m_pFilter == nullptr)
        return Fail(kRudpErrNotReceiving);
    CTickTimer stopwatch;
    for (bool first = true;; first = false) {
        // Datagrams kept from a batch are delivered first, one per call, before the socket is read
        // again.
        if (TakeKept()) {
            m_stats.Count(RudpCounter::MessageReceived);
            *datagram = m_pBuffer;
            return true;
        }
        // The filter is given the chance to forget old ids on every pass, before any wait.
        m_pFilter->Expire();
        int wait = 0;
        if (!NextWait(stopwatch, timeoutMs, first, &wait))
            return Fail(kRudpErrTimeout);
        // When the wait matches the socket's receive time-out, the receive itself blocks.
        // Otherwise a readiness wait comes first.
        if (!WaitsInReceive(wait) && !WaitReadable(wait, timeoutMs, stopwatch))
            return false;
        CInetAddr from;
        const Received received = m_pBatch ? ReceiveBatch() : ReceiveOne(&from, false);
        // TimedOut means the socket's own receive time-out ran out.
        if (received == Received::TimedOut) {
            m_stats.Count(RudpCounter::ReadWaitTimeout);
            return Fail(kRudpErrTimeout);
        }
        if (received == Received::Failed)
            return Fail(kRudpErrReceive);
        // Nothing means an acknowledgement was taken, a packet was too small or too large, or a
        // batch was read. The loop then waits again with the time left.
        if (received == Received::Datagram && Accept(from)) {
            m_stats.Count(RudpCounter::MessageReceived);
            *datagram = m_pBuffer;
            return true;
        }
    }
}

bool CRudpSocket::NextWait(CTickTimer& stopwatch, int32_t timeoutMs, bool first, int* wait) {
    *wait = timeoutMs < 0 ? platform::kWaitForever : timeoutMs;
    // The first pass waits the whole time-out without checking the clock. With a time-out of 0
    // that is one wait of 0 ms.
    if (timeoutMs < 0 || first)
        return true;
    const uint32_t elapsed = stopwatch.Elapsed();
    // For example, a 1000 ms time-out with 300 ms gone waits 700 ms. Once 1000 ms or more have
    // gone, the call fails.
    if (elapsed >= static_cast<uint32_t>(timeoutMs)) {
        m_stats.Count(RudpCounter::MessageWaitTimeout);
        return false;
    }
    *wait = ClampToInt(static_cast<uint32_t>(timeoutMs) - elapsed);
    return true;
}

void CRudpSocket::AnswerWaiting() {
    // The loop ends at the first empty read or failure. Each accepted datagram is acknowledged but
    // then overwritten by the next read, so nothing is delivered.
    for (Received received = Received::Nothing;
         m_pBuffer != nullptr && received != Received::Failed && received != Received::NoneWaiting;) {
        CInetAddr from;
        received = ReceiveOne(&from, true);
        if (received == Received::Datagram)
            static_cast<void>(Accept(from));
    }
}

bool CRudpSocket::WaitInReceiveFor(uint32_t ms) {
    // The time-out is recorded only after the socket accepts it, so WaitsInReceive follows the
    // socket's real setting.
    if (m_socket.SetReceiveTimeout(ClampToInt(ms)) != 0)
        return false;
    m_nReceiveTimeoutMs = ms;
    return true;
}

bool CRudpSocket::WaitsInReceive(int wait) const {
    // A second socket to watch needs a readiness wait on both, so a message wait never blocks in
    // the receive then.
    if (m_pWakeAlso != nullptr)
        return false;
    // For example, with a receive time-out of 500 only a wait of 500 blocks in the receive; a wait
    // of 300 polls first.
    return m_nReceiveTimeoutMs == 0 ? wait == platform::kWaitForever : wait == ClampToInt(m_nReceiveTimeoutMs);
}

int CRudpSocket::WaitOwnOrOther(int wait) {
    if (m_pWakeAlso == nullptr)
        return m_socket.WaitForRead(wait);
    const platform::SocketHandle sockets[2] = {m_socket.GetHandle(), m_pWakeAlso->GetHandle()};
    bool ready[2] = {false, false};
    const int count = platform::WaitAnyReadable(sockets, ready, 2, wait);
    // When both sockets are ready, the count is returned, so this endpoint's own datagram is read
    // first.
    if (count > 0 && !ready[0])
        return kWokenElsewhere;
    return count;
}

bool CRudpSocket::WaitReadable(int wait, int32_t timeoutMs, CTickTimer& stopwatch) {
    // kWokenElsewhere is checked before the generic negative case, because it is negative too.
    const int ready = WaitOwnOrOther(wait);
    if (ready == kWokenElsewhere)
        return Fail(kRudpErrWokenElsewhere);
    if (ready < 0) {
        RUDP_LOG(kRudpUnitCore, "ERROR: WaitForMsg: : WaitForRead error! (timeout=%d, elapsed=%d)\n", timeoutMs,
                 stopwatch.Elapsed());
        m_stats.Count(RudpCounter::ReadWaitError);
        return Fail(kRudpErrMessageWait);
    }
    if (ready == 0) {
        m_stats.Count(RudpCounter::ReadWaitTimeout);
        return Fail(kRudpErrTimeout);
    }
    return true;
}

CRudpSocket::Received CRudpSocket::ReceiveOne(CInetAddr* from, bool waitingOnly) {
    // The read may fill the buffer's payload capacity plus the header; a longer datagram fails
    // with kErrMessageSize.
    const auto capacity = static_cast<int>(m_pBuffer->GetCapacity() + kRudpHeaderSize);
    m_nWaitedMs = 0;
    const int length = waitingOnly ? m_socket.ReceiveWaitingFrom(from, m_pBuffer->GetBytes(), capacity)
                                   : m_socket.ReceiveFrom(from, m_pBuffer->GetBytes(), capacity);
    // Any length, 0 included, goes to Classify, which counts one shorter than a header as too
    // small.
    if (length >= 0)
        return Classify(length, *from);
    const int error = platform::LastSocketError();
    if (error == platform::kErrWouldBlock)
        return waitingOnly ? Received::NoneWaiting : Received::TimedOut;
    return ReadFailed(error);
}

CRudpSocket::Received CRudpSocket::ReceiveBatch() {
    // Reads what waits into the batch, waiting for the first datagram.
    const int count = m_pBatch->Read(m_socket.GetHandle());
    if (count < 0) {
        const int error = platform::LastSocketError();
        return error == platform::kErrWouldBlock ? Received::TimedOut : ReadFailed(error);
    }
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
        const platform::BatchDatagram& read = m_pBatch->Datagram(i);
        const CInetAddr from = AddressOf(read.peer);
        // A negative entry length marks a datagram too large for the buffer. It is counted and
        // skipped.
        if (read.length < 0) {
            static_cast<void>(ReadFailed(platform::kErrMessageSize));
            continue;
        }
        // Filter and Accept work on m_pBuffer, so each entry is copied there. Its stamp feeds the
        // late check.
        std::memcpy(m_pBuffer->GetBytes(), read.bytes, static_cast<size_t>(read.length));
        m_nWaitedMs = read.waitedMs;
        if (Classify(read.length, from) == Received::Datagram && Accept(from, m_pBatch.get()))
            m_pBatch->Keep(i);
    }
    // Every acknowledgement leaves before any datagram is delivered. Nothing makes WaitForMessage
    // loop, and TakeKept then delivers.
    SendBatchAcknowledgements();
    return Received::Nothing;
}

bool CRudpSocket::TakeKept() {
    const platform::BatchDatagram* kept = m_pBatch ? m_pBatch->NextKept() : nullptr;
    if (kept == nullptr)
        return false;
    // Later entries overwrote the buffer, so the kept entry is copied back and its length and
    // source set again.
    std::memcpy(m_pBuffer->GetBytes(), kept->bytes, static_cast<size_t>(kept->length));
    HoldsDatagram(kept->length, AddressOf(kept->peer));
    return true;
}

void CRudpSocket::SendBatchAcknowledgements() {
    const std::vector<platform::BatchDatagram>& acks = m_pBatch->Acknowledgements();
    for (size_t next = 0; next < acks.size();) {
        // SendDatagrams reports how many went out from next on.
        const int sent = platform::SendDatagrams(m_socket.GetHandle(), &acks[next], acks.size() - next);
        for (int i = 0; i < sent; ++i, ++next)
            m_stats.Count(RudpCounter::AckSent);
        if (next == acks.size())
            return;
        // The next one could not be sent; those after it are tried again.
        const CInetAddr to = AddressOf(acks[next].peer);
        m_stats.Count(RudpCounter::AckSend, to.GetAddress(), to.GetPort());
        ++next;
    }
}

CRudpSocket::Received CRudpSocket::ReadFailed(int error) {
    // A socket shut down by our own teardown ends the wait without being an error to report.
    if (error != platform::kErrShutDown)
        RUDP_LOG(kRudpUnitCore, "ERROR: WaitForMessage: Error on Read! (cbMsg=%d,WSA=%d)\n", -1, error);
    // Every failed read is counted, a shutdown included.
    m_stats.Count(RudpCounter::ReadError);
    // A datagram too large for the buffer is refused; the wait goes on.
    return error == platform::kErrMessageSize ? Received::Nothing : Received::Failed;
}

CRudpSocket::Received CRudpSocket::Classify(int length, const CInetAddr& from) {
    // A packet exactly the size of an acknowledgement is offered to TakeAcknowledgement first. If
    // it is not taken, the size check below decides.
    if (length == static_cast<int>(kRudpAckSize) && TakeAcknowledgement(from, m_pBuffer->GetBytes()))
        return Received::Nothing;
    if (length < static_cast<int>(kRudpHeaderSize)) {
        RUDP_LOG(kRudpUnitCore, "INFO: WaitForMessage: Small msg ignored!\n");
        m_stats.Count(RudpCounter::TooSmall, from.GetAddress(), from.GetPort());
        return Received::Nothing;
    }
    HoldsDatagram(length, from);
    return Received::Datagram;
}

void CRudpSocket::HoldsDatagram(int length, const CInetAddr& from) {
    // The payload length is the length read minus the header: a read of the header plus 100 bytes
    // gives 100. Callers pass lengths of at least a header.
    m_pBuffer->SetPayloadLength(static_cast<uint32_t>(length) - kRudpHeaderSize);
    m_pBuffer->SetSourceAddress(from.GetAddress());
    m_pBuffer->SetSourcePort(from.GetPort());
}

bool CRudpSocket::Accept(const CInetAddr& from, CRudpReceiveBatch* batch) {
    // Filter runs first, so its subclass sees every data datagram, copies included.
    const FilterVerdict verdict = Filter(*m_pBuffer);
    const uint32_t id = m_pBuffer->GetTransactionId();
    // A late request is remembered as any other, so that its younger copies are duplicates.
    const bool duplicate = verdict.m_bDeliver && verdict.m_bFilterCopies &&
                           DuplicateTestAndSet(from.GetAddress(), from.GetPort(), id);
    const bool late = verdict.m_bDeliver && IsRefusedAsLate(from, id, duplicate);
    // A duplicate is acknowledged again with Filter's verdict. A late request, or a copy of one,
    // gets "N" in place of "A".
    if (verdict.m_bAcknowledge && !IsGroupAddress(from.GetAddress()))
        AcknowledgeBuffer(from, verdict.m_bAccept && !late, batch);
    if (duplicate)
        m_stats.Count(RudpCounter::DuplicateReceived);
    // A datagram is delivered only when Filter says so, it is not a duplicate, and it was not
    // refused as late.
    return verdict.m_bDeliver && !duplicate && !late;
}

bool CRudpSocket::IsRefusedAsLate(const CInetAddr& from, uint32_t transactionId, bool duplicate) {
    // A copy follows the fate of its first arrival, which the filter kept.
    if (duplicate)
        return m_pFilter->WasRefused(from.GetAddress(), from.GetPort(), transactionId);
    if (!IsLateRequest(from))
        return false;
    // The refusal is recorded with the id, so copies that arrive later are refused as well.
    if (m_pFilter != nullptr)
        m_pFilter->MarkRefused(from.GetAddress(), from.GetPort(), transactionId);
    return true;
}

bool CRudpSocket::IsLateRequest(const CInetAddr& from) const {
    // Only requests can be late, and a datagram with no stamp (0) never is. With the default 1000
    // ms total, a request that waited 900 ms or more is refused.
    if (m_pBuffer->GetKind() != kRudpKindRequest || m_nWaitedMs < kLateRequestMs)
        return false;
    RUDP_LOG(kRudpUnitCore, "INFO: Late request refused! from (%X:%d), waited %u ms, TID %u\n", from.GetAddress(),
             from.GetPort(), m_nWaitedMs, m_pBuffer->GetTransactionId());
    return true;
}

void CRudpSocket::AcknowledgeBuffer(const CInetAddr& from, bool accept, CRudpReceiveBatch* batch) {
    const uint32_t id = m_pBuffer->GetTransactionId();
    if (batch == nullptr) {
        // The send's result is dropped; SendAck has already counted any failure.
        static_cast<void>(SendAck(from, id, accept, m_pBuffer->GetRecordVersion(), m_pBuffer->GetLevel()));
        return;
    }
    uint8_t ack[kRudpAckSize];
    BuildRudpAck(ack, m_pBuffer->GetLevel(), accept, m_pBuffer->GetRecordVersion(), id);
    batch->AddAcknowledgement(from, ack);
}

bool CRudpSocket::DuplicateTestAndSet(uint32_t address, uint16_t port, uint32_t transactionId) {
    // Without a filter nothing is a duplicate.
    return m_pFilter != nullptr && m_pFilter->DuplicateTestAndSet(address, port, transactionId);
}

bool CRudpSocket::SetMulticastInterface(uint32_t interfaceAddress) {
    // Multicast settings pass through to the socket, whose calls return 0 on success.
    return m_socket.SetMulticastInterface(interfaceAddress) == 0;
}

bool CRudpSocket::SetMulticastTimeToLive(int hops) { return m_socket.SetMulticastTimeToLive(hops) == 0; }

bool CRudpSocket::JoinMulticastGroup(uint32_t group, uint32_t interfaceAddress) {
    return m_socket.JoinMulticastGroup(group, interfaceAddress) == 0;
}

bool CRudpSocket::LeaveMulticastGroup(uint32_t group, uint32_t interfaceAddress) {
    return m_socket.LeaveMulticastGroup(group, interfaceAddress) == 0;
}

size_t CRudpSocket::LargestDatagram() {
    const int receive = m_socket.GetReceiveBufferSize();
    const int send = m_socket.GetSendBufferSize();
    int largest = 0;
    // The smaller of the two buffer sizes is used when both are known, the one that is known
    // otherwise. For example, 65536 and 8192 give 8192, before the cap of kRudpMaxDatagram.
    if (receive > 0 && send > 0)
        largest = std::min(receive, send);
    else
        largest = std::max(receive, send);
    // When neither size is known, 0 is returned and OpenSocket fails.
    if (largest <= 0)
        return 0;
    return std::min(static_cast<size_t>(largest), kRudpMaxDatagram);
}
