// CDirDeviceAP2: the console session's device, its call queue and its thread.
#include "directors/ap/DirDeviceAP2.h"

#include "directors/DeviceNotifications.h"
#include "directors/ap/APClientNotify.h"
#include "foundation/Trace.h"

#include <utility>

TRACE_MODULE_OF(trace_modules::kDirDeviceAp2);

namespace {

constexpr uint32_t kStackSize = 5000;
constexpr const char* kDeviceName = "AP2";

}  // namespace

CDirDeviceAP2::CDirDeviceAP2() : CDirDevice(kDeviceName), CAppThread(kStackSize, 0, "CDirDeviceAP2", 0) {}

CDirDeviceAP2::~CDirDeviceAP2() { Shutdown(); }

void CDirDeviceAP2::OnFinalRelease() { Shutdown(); }

void CDirDeviceAP2::Shutdown() {
    {
        // Setting the flag under the queue lock and before the wake-up lets a thread waiting in
        // Take see it, and from then on Notify adds no call and Start starts no thread.
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_bStopping = true;
    }
    m_queueReady.notify_all();
    CAppThread::Stop(0);
    CAppThread::Join();
    // The queue is emptied only after Join, so the device's thread takes nothing more while or
    // after it is cleared.
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_queue.clear();
}

void CDirDeviceAP2::Start(CAPClientNotify* listener, int32_t cookie) {
    {
        // Locks are taken in the order execute, listener, queue, the order Execute uses for the
        // first two; holding m_executeLock makes Start wait for a call being handed on.
        std::lock_guard<std::mutex> execute(m_executeLock);
        std::lock_guard<std::mutex> lock(m_listenerLock);
        m_pListener = listener;
        m_nCookie = cookie;
        std::lock_guard<std::mutex> queue(m_queueLock);
        m_bSilent = listener == nullptr;
        // What a silenced device still holds, or has taken and not yet
        // handed on, would reach no one, or a listener set after it.
        if (m_bSilent) {
            m_queue.clear();
            // Counting under both locks lets Take stamp a call under the queue lock and Execute
            // compare under the listener lock, so a call taken before this silence no longer
            // matches.
            ++m_nSilences;
        }
    }
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        // The thread is started at most once, and never once Shutdown began; a later Start only
        // swaps the listener.
        start = !m_bStarted && !m_bStopping;
        m_bStarted = true;
    }
    if (start)
        CAppThread::Start();
}

size_t CDirDeviceAP2::GetQueuedCount() const {
    std::lock_guard<std::mutex> lock(m_queueLock);
    return m_queue.size();
}

uint32_t CDirDeviceAP2::Run() {
    while (m_bRun) {
        std::optional<TakenCall> call = Take();
        if (!call)
            break;
        if (m_bRun)
            Execute(*call);
    }
    TRACE_INFO("CMessagePump::Driver: m_bRun is false! Exiting Thread!\n");
    return 0;
}

void CDirDeviceAP2::Notify(const DeviceNotification& notification) {
    bool overflow = false;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        if (m_bStopping || m_bSilent)
            return;
        if (m_queue.size() >= kReplaceStatesFrom && RowOf(notification.kind).isState)
            std::erase_if(m_queue,
                          [&notification](const DeviceNotification& older) { return Replaces(notification, older); });
        // Checked after the erase, so a state that replaced older ones can still be queued; with
        // 1024 calls queued the new one is refused.
        overflow = m_queue.size() >= kMaxQueuedCalls;
        if (!overflow)
            m_queue.push_back(notification);
    }
    if (!overflow) {
        m_queueReady.notify_one();
        return;
    }
    // CutOff runs outside the queue lock, as it takes the listener lock and calls the listener.
    TRACE_ERROR("CDirDeviceAP2: queue full, console cut off\n");
    CutOff();
}

void CDirDeviceAP2::CutOff() {
    std::lock_guard<std::mutex> lock(m_listenerLock);
    if (m_pListener != nullptr)
        m_pListener->NotifyFailed();
}

bool CDirDeviceAP2::Replaces(const DeviceNotification& newer, const DeviceNotification& older) {
    return newer.kind == older.kind && newer.line == older.line && newer.column == older.column;
}

std::optional<CDirDeviceAP2::TakenCall> CDirDeviceAP2::Take() {
    std::unique_lock<std::mutex> lock(m_queueLock);
    m_queueReady.wait(lock, [this] { return m_bStopping || !m_queue.empty(); });
    if (m_bStopping)
        return std::nullopt;
    TakenCall call{std::move(m_queue.front()), m_nSilences};
    m_queue.pop_front();
    return call;
}

void CDirDeviceAP2::Execute(const TakenCall& call) {
    std::lock_guard<std::mutex> execute(m_executeLock);
    CAPClientNotify* listener = nullptr;
    int32_t cookie = 0;
    {
        std::lock_guard<std::mutex> lock(m_listenerLock);
        // A different count means Start silenced the device after this call was taken, so it is
        // dropped.
        if (call.silences != m_nSilences)
            return;
        listener = m_pListener;
        cookie = m_nCookie;
    }
    if (listener == nullptr)
        return;
    // The listener is called without m_listenerLock but under m_executeLock, so Start cannot swap
    // it out during the call.
    if (!listener->SendNotification(cookie, call.notification))
        listener->NotifyFailed();
}
