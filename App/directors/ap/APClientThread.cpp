// CAPClientThread: one console connection's reader, its writer and the list of all connections.
#include "directors/ap/APClientThread.h"

#include "foundation/OutsideInputLine.h"
#include "foundation/TaggedRecord.h"
#include "objects/directory/ObjDirLock.h"
#include "platform/Clock.h"
#include "platform/HashTurns.h"
#include "platform/LoginThrottle.h"
#include "platform/Socket.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

TRACE_MODULE_OF(trace_modules::kApClientThread);

namespace {

constexpr uint32_t kStackSize = 5000;
// What the system may hold for a console beyond what it has sent (two of the largest frames).
// What a console is behind on waits in its devices' queues, where a newer state replaces an
// older one, so a write waits for room only until the console takes its next bytes, not until it
// has read a share of megabytes: the write time-out cuts a console that stops reading, never one
// that reads slowly.
constexpr int kUnsentBytes = 2 * static_cast<int>(CFramedChannel::kMaxFrameLength);
// A logged-in console may be silent as long as it likes; its reader looks at the run flag this often.
constexpr int kIdleWaitMs = 1000;

// The living client threads; a thread leaves the list before it destroys its sessions.
std::mutex g_listLock;
std::condition_variable g_listEmptied;
std::vector<CAPClientThread*> g_clients;  // guarded by g_listLock
// The directory the callback was registered with (a test may make a new one).
const void* g_pCallbackDirectory = nullptr;  // guarded by g_listLock
size_t g_nLiving = 0;                        // guarded by g_listLock

void HostCallback(const CObjDirectoryBase&, uint32_t hostId, const char*, HostEvent event) {
    if (event == HostEvent::Gone)
        CAPClientThread::NotifyHostDied(hostId);
}

}  // namespace

CAPClientThread::CLiving::CLiving() {
    std::lock_guard<std::mutex> lock(g_listLock);
    ++g_nLiving;
}

CAPClientThread::CLiving::~CLiving() {
    std::lock_guard<std::mutex> lock(g_listLock);
    --g_nLiving;
    g_listEmptied.notify_all();
}

CAPClientThread::CAPClientThread(std::unique_ptr<CAPConnStream> stream, const CSockAddr& peer,
                                 const SAPClientOptions& options, std::shared_ptr<platform::LoginThrottle> throttle,
                                 platform::PlacesBeforeLogin::Place place)
    : CAppThread(kStackSize, 0, "APClientThread", 1),
      m_pStream(std::move(stream)),
      m_peer(peer),
      m_options(options),
      m_pThrottle(std::move(throttle)),
      m_placeBeforeLogIn(std::move(place)),
      m_sessions(*this, options.sessions, this) {
    m_channel.AttachStream(m_pStream.get());
    m_pStream->SetWriteTimeout(options.writeTimeoutMs);
    static_cast<void>(platform::SetNoDelay(m_pStream->GetHandle(), true));
    static_cast<void>(platform::SetUnsentLimit(m_pStream->GetHandle(), kUnsentBytes));
    m_placeBeforeLogIn.GiveWayBy([this] { NotifyFailed(); });
    ServesConnectionFrom(m_peer.GetAddress());
    RegisterHostCallback();
    std::lock_guard<std::mutex> lock(g_listLock);
    g_clients.push_back(this);
}

CAPClientThread::~CAPClientThread() {
    m_placeBeforeLogIn.Release();
    {
        std::lock_guard<std::mutex> lock(g_listLock);
        g_clients.erase(std::remove(g_clients.begin(), g_clients.end(), this), g_clients.end());
    }
    TRACE_INFO_FROM(m_peer.GetAddress(), "APCliThread(0x%X)::End()\n",
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    // The sessions go with m_sessions; the connection is shut first, so that a device thread
    // blocked in a write returns at once.
    m_pStream->Shutdown();
}

uint32_t CAPClientThread::Run() {
    char peer[32] = "";
    m_peer.FormatDotted(peer);
    const unsigned self = static_cast<unsigned>(reinterpret_cast<uintptr_t>(this));
    TRACE_INFO_FROM(m_peer.GetAddress(), "APCliThread(0x%X)::Driver() enter from %s:%d\n", self, peer,
                    m_peer.GetPort());
    const platform::PasswordClientScope passwordClient(m_peer.GetAddress(), m_pStream->GetHandle());
    const uint64_t deadline = platform::CurrentClock().MonotonicMs() + static_cast<uint64_t>(m_options.loginTimeoutMs);
    while (m_bRun) {
        if (!WaitForRequest(deadline)) {
            if (!m_sessions.HasLoggedIn())
                TRACE_INFO_FROM(m_peer.GetAddress(), "APCliThread(0x%X): no log-in in time\n", self);
            break;
        }
        const uint64_t frameDeadline = FrameDeadline(deadline);
        m_pStream->SetReadDeadline(frameDeadline);
        CTaggedRecord request;
        if (!m_channel.ReceiveFrame(request)) {
            if (platform::CurrentClock().MonotonicMs() >= frameDeadline)
                TRACE_INFO_FROM(m_peer.GetAddress(), "APCliThread(0x%X): a request did not come whole in time\n", self);
            break;
        }
        m_placeBeforeLogIn.Heard();
        if (m_sessions.Handle(request) == CAPSessionTable::Outcome::End)
            break;
    }
    TRACE_INFO_FROM(m_peer.GetAddress(), "APCliThread(0x%X)::Driver() exit from %s:%d\n", self, peer, m_peer.GetPort());
    m_pStream->Shutdown();
    return 0;
}

bool CAPClientThread::WaitForRequest(uint64_t loginDeadlineMs) {
    m_placeBeforeLogIn.Waiting();
    if (!m_sessions.HasLoggedIn())
        return m_pStream->WaitReadableUntil(loginDeadlineMs);
    while (m_bRun) {
        const int ready = m_pStream->WaitForRead(kIdleWaitMs);
        if (ready != 0)
            return ready > 0;
    }
    return false;
}

uint64_t CAPClientThread::FrameDeadline(uint64_t loginDeadlineMs) const {
    const uint64_t frameEnd = platform::CurrentClock().MonotonicMs() + static_cast<uint64_t>(m_options.frameTimeoutMs);
    return m_sessions.HasLoggedIn() ? frameEnd : std::min(frameEnd, loginDeadlineMs);
}

void CAPClientThread::HoldBackLogIn() {
    HoldBack(m_pThrottle->DelayFor(m_peer.GetAddress(), platform::CurrentClock().MonotonicMs()));
}

void CAPClientThread::HoldBackText() { HoldBack(m_textRate.DelayFor(platform::CurrentClock().MonotonicMs())); }

void CAPClientThread::HoldBack(uint32_t milliseconds) {
    if (milliseconds == 0)
        return;
    std::unique_lock<std::mutex> lock(m_holdLock);
    static_cast<void>(platform::WaitFor(lock, m_holdWake, milliseconds, [this] { return m_bRun == 0; }));
}

void CAPClientThread::NoteLoggedIn() { m_placeBeforeLogIn.LoggedIn(); }

void CAPClientThread::NoteRefusedLogIn() {
    m_pThrottle->NoteRefusal(m_peer.GetAddress(), platform::CurrentClock().MonotonicMs());
}

bool CAPClientThread::WriteRecord(const CTaggedRecord& record) {
    if (m_channel.SendFrame(record))
        return true;
    NotifyFailed();
    return false;
}

void CAPClientThread::NotifyFailed() {
    {
        std::lock_guard<std::mutex> lock(m_holdLock);
        m_bRun = 0;
    }
    m_holdWake.notify_all();
    m_pStream->Shutdown();
}

size_t CAPClientThread::CountLiving() {
    std::lock_guard<std::mutex> lock(g_listLock);
    return g_nLiving;
}

void CAPClientThread::CloseAllAndWait() {
    std::unique_lock<std::mutex> lock(g_listLock);
    for (CAPClientThread* client : g_clients)
        client->NotifyFailed();
    g_listEmptied.wait(lock, [] { return g_nLiving == 0; });
}

void CAPClientThread::RegisterHostCallback() {
    CObjDirWriteLock directory;
    if (!directory.IsValid())
        return;
    {
        std::lock_guard<std::mutex> lock(g_listLock);
        if (g_pCallbackDirectory == &*directory)
            return;
        g_pCallbackDirectory = &*directory;
    }
    directory->AddHostCallback(&HostCallback);
}

void CAPClientThread::NotifyHostDied(uint32_t hostId) {
    std::lock_guard<std::mutex> lock(g_listLock);
    for (CAPClientThread* client : g_clients) {
        TRACE_INFO("NotifyHostDied(0x%08x) about to be called.\n", hostId);
        client->m_sessions.NotifyHostDied(hostId);
    }
}
