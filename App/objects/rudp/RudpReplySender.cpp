// CRudpReplySender: acknowledged replies sent and sent again off the service threads.
#include "objects/rudp/RudpReplySender.h"

#include "objects/rudp/RudpDatagram.h"
#include "objects/rudp/RudpLog.h"
#include "objects/rudp/RudpRetries.h"
#include "objects/rudp/RudpServer.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/SocketByteOrder.h"

#include <algorithm>

namespace {

constexpr uint32_t kStackSize = 5000;
// The longest wait of the thread when nothing is due sooner.
constexpr int kIdleWaitMs = 50;
constexpr uint32_t kRetryDelayMs = 100;

std::atomic<CRudpReplySender*> g_sender{nullptr};
// The endpoint of the serving scope of this thread, or null.
thread_local CRudpSocket* t_serving = nullptr;

uint64_t KeyOf(const CInetAddr& address) {
    return (static_cast<uint64_t>(address.GetAddress()) << 16) | address.GetPort();
}

}  // namespace

bool RudpSendReply(const CMessage& reply) {
    CRudpReplySender* sender = g_sender.load();
    return sender != nullptr && sender->Send(reply, t_serving);
}

bool RudpHasReplySender() { return g_sender.load() != nullptr; }

CRudpReplySender* RudpGetReplySender() { return g_sender.load(); }

RudpServingScope::RudpServingScope(CRudpServer& endpoint) : m_pPrevious(t_serving) { t_serving = &endpoint; }

RudpServingScope::~RudpServingScope() { t_serving = m_pPrevious; }

CRudpReplySender::CRudpReplySender()
    : CAppThread(kStackSize, 0, "ReplySender", 0),
      m_retries(kRudpDefaultTries),
      m_nTransactionId(platform::GetTickCount()) {
    static_cast<void>(FillRudpRetryTable(m_retries.data(), kRudpDefaultTries, kRudpDefaultTotalMs, false, 0));
}

CRudpReplySender::~CRudpReplySender() { Stop(); }

bool CRudpReplySender::Start() {
    if (m_socket.Create(false) != 0 || m_socket.Bind(0, nullptr) != 0) {
        RUDP_LOG(kRudpUnitCore, "ERROR: reply sender: cannot open its socket\n");
        return false;
    }
    CAppThread::Start();
    g_sender.store(this);
    return true;
}

void CRudpReplySender::Stop() {
    CRudpReplySender* self = this;
    g_sender.compare_exchange_strong(self, nullptr);
    CAppThread::Stop(0);
    static_cast<void>(m_socket.Shutdown());
    Join();
    m_socket.Close();
    std::lock_guard hold(m_lock);
    m_destinations.clear();
    m_nOutstanding = 0;
}

bool CRudpReplySender::Send(const CMessage& reply, CRudpSocket* via) {
    const CInetAddr to(reply.GetReplyAddress(), reply.GetReplyWord1());
    const size_t size = reply.GetWireSize();
    if (to.GetAddress() == 0 || to.GetPort() == 0 || size > kRudpMaxDatagram - kRudpHeaderSize)
        return false;
    Outgoing outgoing;
    outgoing.bytes.resize(kRudpHeaderSize + size);
    RudpDatagram datagram(outgoing.bytes.data(), outgoing.bytes.size());
    if (reply.Serialize(datagram.GetPayload(), size) != size)
        return false;
    datagram.SetPayloadLength(static_cast<uint32_t>(size));
    datagram.SetRecordVersion(static_cast<uint8_t>(CTaggedRecord::GetWireVersion()));
    datagram.SetProtocolVersion(kRudpProtocolVersion);
    datagram.SetLevel(kRudpLevel);
    datagram.SetKind(kRudpKindReply);
    datagram.SetReplyPort(reply.GetReplyWord1());
    datagram.SetSlotIndex(reply.GetReplyWord2());
    datagram.SetSlotCookie(reply.GetReplyDword());

    std::unique_lock hold(m_lock);
    Destination& destination = m_destinations[KeyOf(to)];
    if (m_nOutstanding >= kMaxOutstanding ||
        destination.queue.size() >= kWindowPerDestination + kMaxQueuedPerDestination) {
        if (destination.queue.empty())
            m_destinations.erase(KeyOf(to));
        m_nDropped.fetch_add(1);
        return false;
    }
    if (++m_nTransactionId == 0)
        ++m_nTransactionId;
    outgoing.id = m_nTransactionId;
    datagram.SetTransactionId(outgoing.id);
    destination.address = to;
    destination.queue.push_back(std::move(outgoing));
    ++m_nOutstanding;
    std::vector<Transmission> due;
    FillWindow(destination, platform::GetTickCount(), due);
    hold.unlock();
    Transmit(due, via);
    return true;
}

CRudpReplySender::Counts CRudpReplySender::GetCounts() const {
    Counts counts;
    counts.sent = m_nSent.load();
    counts.acknowledged = m_nAcknowledged.load();
    counts.dropped = m_nDropped.load();
    counts.abandoned = m_nAbandoned.load();
    return counts;
}

void CRudpReplySender::FillWindow(Destination& destination, uint32_t now, std::vector<Transmission>& due) {
    for (; destination.inFlight < destination.queue.size() && destination.inFlight < kWindowPerDestination;
         ++destination.inFlight)
        TransmitOne(destination, destination.queue[destination.inFlight], now, due);
}

void CRudpReplySender::TransmitOne(const Destination& destination, Outgoing& outgoing, uint32_t now,
                                   std::vector<Transmission>& due) {
    if (outgoing.attempt == 0)
        m_nSent.fetch_add(1);
    outgoing.sentAt = now;
    due.push_back(Transmission{destination.address, outgoing.bytes});
}

void CRudpReplySender::Transmit(const std::vector<Transmission>& due, CRudpSocket* via) {
    for (const Transmission& transmission : due) {
        // An endpoint that cannot send (its service is stopping, which shuts its socket down)
        // leaves the reply to the sender's own port at once: sending it again only when its try
        // runs out would cost the requester a whole try, and lose the reply once the sender stops.
        if (via != nullptr && via->SendBytes(transmission.to, transmission.bytes.data(), transmission.bytes.size()))
            continue;
        const int length = static_cast<int>(transmission.bytes.size());
        if (m_socket.SendTo(&transmission.to, transmission.bytes.data(), length) != length)
            RUDP_LOG(kRudpUnitCore, "ERROR: reply sender: short send to (%X:%d)\n", transmission.to.GetAddress(),
                     transmission.to.GetPort());
    }
}

uint32_t CRudpReplySender::Run() {
    while (m_bRun) {
        const int ready = m_socket.WaitForRead(NextWaitMs(platform::GetTickCount()));
        if (!m_bRun)
            break;
        if (ready < 0) {
            platform::Sleep(kRetryDelayMs);
            continue;
        }
        if (ready > 0)
            ReadAcknowledgement();
        RetransmitDue(platform::GetTickCount());
    }
    return 0;
}

void CRudpReplySender::ReadAcknowledgement() {
    uint8_t ack[kRudpAckSize] = {};
    CInetAddr from;
    if (m_socket.ReceiveFrom(&from, ack, sizeof ack) == static_cast<int>(kRudpAckSize))
        static_cast<void>(Acknowledge(from, ack, nullptr));
}

bool CRudpReplySender::Acknowledge(const CInetAddr& from, const uint8_t* ack, CRudpSocket* via) {
    if (ack[rudp_offset::kProtocolVersion] != kRudpProtocolVersion)
        return false;
    if (ack[rudp_offset::kKind] != kRudpAckAccepted && ack[rudp_offset::kKind] != kRudpAckRefused)
        return false;
    const uint32_t id = platform::LoadBig32(ack + rudp_offset::kTransactionId);
    std::vector<Transmission> due;
    {
        std::lock_guard hold(m_lock);
        const auto found = m_destinations.find(KeyOf(from));
        if (found == m_destinations.end())
            return true;
        Destination& destination = found->second;
        const auto inFlightEnd = destination.queue.begin() + static_cast<std::ptrdiff_t>(destination.inFlight);
        const auto acknowledged = std::find_if(destination.queue.begin(), inFlightEnd,
                                               [id](const Outgoing& outgoing) { return outgoing.id == id; });
        if (acknowledged == inFlightEnd)
            return true;
        destination.queue.erase(acknowledged);
        --destination.inFlight;
        --m_nOutstanding;
        m_nAcknowledged.fetch_add(1);
        if (destination.queue.empty())
            m_destinations.erase(found);
        else
            FillWindow(destination, platform::GetTickCount(), due);
    }
    Transmit(due, via);
    return true;
}

void CRudpReplySender::RetransmitDue(uint32_t now) {
    std::vector<uint64_t> silent;
    std::vector<Transmission> due;
    {
        std::lock_guard hold(m_lock);
        for (auto& [key, destination] : m_destinations) {
            if (!RetransmitDestination(destination, now, due))
                silent.push_back(key);
        }
        for (const uint64_t key : silent)
            DropDestination(key);
    }
    Transmit(due, nullptr);
}

bool CRudpReplySender::RetransmitDestination(Destination& destination, uint32_t now, std::vector<Transmission>& due) {
    for (size_t i = 0; i < destination.inFlight; ++i) {
        Outgoing& outgoing = destination.queue[i];
        if (platform::TickDiff(now, outgoing.sentAt) < m_retries[outgoing.attempt])
            continue;
        if (++outgoing.attempt >= m_retries.size())
            return false;
        TransmitOne(destination, outgoing, now, due);
    }
    return true;
}

void CRudpReplySender::DropDestination(uint64_t key) {
    const auto found = m_destinations.find(key);
    if (found == m_destinations.end())
        return;
    const size_t count = found->second.queue.size();
    RUDP_LOG(kRudpUnitCore, "ERROR: reply sender: (%X:%d) never acknowledged; %u replies dropped\n",
             found->second.address.GetAddress(), found->second.address.GetPort(), static_cast<unsigned>(count));
    m_nAbandoned.fetch_add(1);
    m_nDropped.fetch_add(count - 1);
    m_nOutstanding -= count;
    m_destinations.erase(found);
}

int CRudpReplySender::NextWaitMs(uint32_t now) {
    std::lock_guard hold(m_lock);
    uint32_t wait = kIdleWaitMs;
    for (const auto& [key, destination] : m_destinations) {
        for (size_t i = 0; i < destination.inFlight; ++i) {
            const Outgoing& outgoing = destination.queue[i];
            const uint32_t elapsed = platform::TickDiff(now, outgoing.sentAt);
            const uint32_t limit = m_retries[outgoing.attempt];
            wait = std::min(wait, elapsed >= limit ? 0u : limit - elapsed);
        }
    }
    return static_cast<int>(wait);
}
