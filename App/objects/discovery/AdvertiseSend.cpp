// CAdvertiseSend: the broadcasting loop and one advertisement.
#include "objects/discovery/AdvertiseSend.h"

#include "foundation/Random.h"
#include "foundation/Trace.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/ObjectType.h"

#include <algorithm>

TRACE_MODULE_OF(trace_modules::kAdvertiseSend);

namespace {

constexpr uint32_t kStackSize = 8192;
constexpr uint32_t kSeedMask = 0xFF;
constexpr char kSendFailedText[] = "CAdvertiseSend::SendAdvertisement: send failed!\n";

uint32_t ReadConfigNumber() {
    CObjDirReadLock directory;
    return directory.IsValid() ? directory->GetConfigNumber() : 0;
}

uint16_t ReadConfigServicePort() {
    CObjDirReadLock directory;
    return directory.IsValid() ? directory->GetServicePort(OT_HOST_CONFIG_SERVICE) : 0;
}

}  // namespace

CAdvertiseSend::CAdvertiseSend(uint16_t advertisePort, uint32_t intervalMs, uint32_t destinationAddress)
    : CAppThread(kStackSize, 0, "CAdvertiseSend", 0), m_destination(destinationAddress, advertisePort) {
    m_packet.m_nHostId = GetHostId();
    m_packet.m_nVerSeq = ReadConfigNumber();
    m_packet.m_nServicePort = ReadConfigServicePort();
    TRACE_ASSERT(m_packet.m_nServicePort != 0);
    m_packet.m_nAdvSeq = 1;
    m_packet.m_nInterval = intervalMs;
    if (m_socket.Create(false) != 0 || m_socket.SetBroadcast(true) != 0)
        TRACE_ERROR("CAdvertiseSend: cannot open the advertisement socket!\n");
}

CAdvertiseSend::~CAdvertiseSend() { Shutdown(); }

void CAdvertiseSend::Shutdown() {
    Stop(0);
    m_wake.Set();
    Join();
}

// Returns false as soon as the wake event is set, which only Shutdown does here. Otherwise the
// wait timed out and the thread keeps going while m_bRun is nonzero.
bool CAdvertiseSend::Pause(uint32_t milliseconds) {
    if (m_wake.Wait(milliseconds) == platform::kWaitObject0)
        return false;
    return m_bRun != 0;
}

uint32_t CAdvertiseSend::Run() {
    TRACE_INFO("CAdvertiseSend::Driver()!\n");
    // The delay is drawn between kMinStartDelayMs and kMaxStartDelayMs, with the host id's low
    // eight bits (kSeedMask) passed to the generator, so hubs started together need not advertise
    // at the same moment.
    CRandom random(kMinStartDelayMs, kMaxStartDelayMs, m_packet.m_nHostId & kSeedMask);
    const uint32_t delay = random.Next();
    TRACE_INFO("Advertise delay=%d\n", delay);
    bool running = Pause(delay);
    // An advertisement leaves right after the delay only if a host was heard during it and sending
    // is enabled. Otherwise the first one waits a full interval, because EndStartDelay restarts
    // m_sinceLast.
    if (running && EndStartDelay())
        AdvertiseNow();
    while (running && m_bRun != 0) {
        running = Pause(MsUntilDue());
        if (running)
            SendDue();
    }
    TRACE_INFO("CAdvertiseSend::Driver: m_bRun is false! Exiting Thread!\n");
    return 0;
}

bool CAdvertiseSend::EndStartDelay() {
    std::lock_guard hold(m_sendLock);
    m_bDelaying = false;
    m_sinceLast.Start();
    return m_bAskedEarly && m_bEnabled;
}

uint32_t CAdvertiseSend::MsUntilDue() {
    std::lock_guard hold(m_sendLock);
    const uint32_t elapsed = m_sinceLast.Elapsed();
    // Clamped so an overdue send waits zero instead of wrapping. With an interval of 1000: an
    // elapsed 300 waits 700, and an elapsed 1200 waits 0.
    return elapsed < m_packet.m_nInterval ? m_packet.m_nInterval - elapsed : 0;
}

void CAdvertiseSend::SendDue() {
    Sent sent = Sent::Failed;
    {
        std::lock_guard hold(m_sendLock);
        // An asked-for advertisement that left during the wait restarted m_sinceLast, so this one
        // is skipped and the loop waits again from that send.
        if (!IsDueLocked())
            return;
        // While disabled, the timer is restarted so the loop sleeps a whole interval instead of
        // turning with a zero wait.
        if (!m_bEnabled) {
            m_sinceLast.Start();
            return;
        }
        sent = SendLocked();
    }
    Announced(sent);
}

void CAdvertiseSend::AdvertiseNow() {
    SendAsked(Asker::HostHeard, "CAdvertiseSend::AdvertiseNow: a host was heard that may not know us yet\n");
}

void CAdvertiseSend::AdvertiseForRequest() {
    SendAsked(Asker::Request, "CAdvertiseSend::AdvertiseForRequest: a host we have not heard asked us something\n");
}

void CAdvertiseSend::SendAsked(Asker asker, const char* why) {
    Sent sent = Sent::Failed;
    {
        std::lock_guard hold(m_sendLock);
        // During the start delay, a host heard is only recorded, for Run to answer once the delay
        // ends. A request goes on and may send at once.
        if (m_bDelaying && asker == Asker::HostHeard) {
            m_bAskedEarly = true;
            return;
        }
        if (!MaySendAskedLocked(asker))
            return;
        TRACE_INFO("%s", why);
        sent = SendLocked();
        // One that failed to leave holds back none for the next host heard.
        if (asker == Asker::HostHeard && sent != Sent::Failed) {
            m_bSentForHost = true;
            m_sinceForHost.Start();
        }
    }
    Announced(sent);
}

bool CAdvertiseSend::MaySendAskedLocked(Asker asker) {
    if (m_bRun == 0 || !m_bEnabled)
        return false;
    switch (asker) {
    case Asker::HostHeard:
        // At most one advertisement per interval for hosts heard, counted from the last one sent
        // for a host.
        return !m_bSentForHost || m_sinceForHost.Elapsed() >= m_packet.m_nInterval;
    case Asker::Request:
        // A request sends only if nothing was ever tried, or if a full interval has passed since
        // the last send or failure.
        return !m_bTried || IsDueLocked();
    }
    return false;
}

bool CAdvertiseSend::IsDueLocked() { return m_sinceLast.Elapsed() >= m_packet.m_nInterval; }

void CAdvertiseSend::SendAdvertisement() {
    Sent sent = Sent::Failed;
    {
        std::lock_guard hold(m_sendLock);
        sent = SendLocked();
    }
    Announced(sent);
}

// Called with m_sendLock released, so the callback may call this sender's locking methods without
// deadlocking on the non-recursive mutex.
void CAdvertiseSend::Announced(Sent sent) {
    if (sent == Sent::FirstLeft && m_onFirst)
        m_onFirst();
}

uint32_t CAdvertiseSend::GetNextSequence() const {
    std::lock_guard hold(m_sendLock);
    return m_packet.m_nAdvSeq;
}

uint32_t CAdvertiseSend::TakeLongestGap() {
    std::lock_guard hold(m_sendLock);
    // Includes the gap still running since the last advertisement left. Example: gaps of 1000 and
    // 1200, then 400 since the last, gives 1200. The stored maximum is reset, but m_sinceSent
    // keeps running.
    const uint32_t longest = std::max(m_longestGapMs, m_sinceSent.Elapsed());
    m_longestGapMs = 0;
    return longest;
}

CAdvertiseSend::Sent CAdvertiseSend::SendLocked() {
    // Marks a try and restarts the interval before any early return, so a failed or suppressed
    // send also waits an interval before the next is due.
    m_bTried = true;
    m_sinceLast.Start();
    // The host id may still be 0 at construction, so it is read again on each send until it is
    // known.
    if (m_packet.m_nHostId == 0)
        m_packet.m_nHostId = GetHostId();
    if (m_packet.m_nHostId == 0) {
        TRACE_ERROR("CAdvertiseSend::SendAdvertisement: Advertise not sent. HostId is zero!\n");
        return Sent::Failed;
    }
    // Re-read on every send, so a configuration change goes out with the next advertisement.
    m_packet.m_nVerSeq = ReadConfigNumber();
    AdvertisementPacket::Bytes bytes;
    m_packet.Serialize(bytes);
    // Where there is no route for the broadcast every send fails: said once, then counted.
    const bool sent = m_socket.SendTo(&m_destination, bytes, static_cast<int>(sizeof bytes)) ==
                      static_cast<int>(sizeof bytes);
    if (!sent)
        TRACE_REPEATED_FAILURE(m_sendFailure, kSendFailedText);
    else
        TRACE_FAILURE_CLEARED(m_sendFailure, kSendFailedText);
    TRACE_INFO("CAdvertiseSend::SendAdvertisement: Sent adv seq=%d\n", m_packet.m_nAdvSeq);
    // The sequence steps whether or not the datagram left.
    m_packet.m_nAdvSeq = NextAdvertisementSequence(m_packet.m_nAdvSeq);
    return sent ? LeftLocked() : Sent::Failed;
}

CAdvertiseSend::Sent CAdvertiseSend::LeftLocked() {
    // Gaps are measured only between advertisements that actually left.
    m_longestGapMs = std::max(m_longestGapMs, m_sinceSent.Elapsed());
    m_sinceSent.Start();
    const bool first = !m_bSentAny;
    m_bSentAny = true;
    return first ? Sent::FirstLeft : Sent::Left;
}
