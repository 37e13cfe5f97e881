// CDirDeviceAP2: the director device of one console session. The studio's director drives it like
// any device; the device copies each notification (call) into its queue and returns at once, and
// its own thread "CDirDeviceAP2" hands the calls, in order, to the session's listener, which writes
// them to the console.
//
// Threading and lifetime: Notify may be called from any thread (the "CApplication" pump, a service
// thread) and never wait for the network. Start is called by the session's client thread; it waits
// until a call that is being handed to the old listener has finished, so that a listener set to
// none is never called again once Start returns, and a call taken before it reaches no listener set
// after it. Once the queue is half full, a new indicator or line state replaces the one of the same
// indicator or line still queued (the console gets the newest state, after what came before it), so
// that refreshes asked for by any console cannot fill it. The queue holds at most kMaxQueuedCalls
// calls: a call beyond that is dropped and the listener is told at once (NotifyFailed), since its
// console no longer keeps up. Reference-counted; the final release stops and joins the thread and
// discards the calls still queued.
#pragma once

#include "directors/DirDevice.h"
#include "foundation/AppThread.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

class CAPClientNotify;

class CDirDeviceAP2 : public CDirDevice, private CAppThread {
public:
    static constexpr const char* kClassName = "CDirDeviceAP2";
    static constexpr size_t kMaxQueuedCalls = 1024;
    // From this many queued calls on, a newer state replaces the older one still queued.
    static constexpr size_t kReplaceStatesFrom = kMaxQueuedCalls / 2;

    CDirDeviceAP2();
    ~CDirDeviceAP2() override;

    const char* GetClassName() const override { return kClassName; }
    bool IsKindOf(const char* name) const override { return NameIs(name, kClassName) || CDirDevice::IsKindOf(name); }

    // Sets the listener and the cookie handed back with every call, and starts the thread unless
    // it runs. A none listener silences the device: the calls it still holds and the calls made
    // while it is silent are dropped.
    void Start(CAPClientNotify* listener, int32_t cookie);

    // Copies the notification into the queue and returns.
    void Notify(const DeviceNotification& notification) override;
    // A console has no audio endpoint on the hub.
    Route64* GetRoute64() override { return nullptr; }

    // The calls waiting in the queue.
    size_t GetQueuedCount() const;

protected:
    void OnFinalRelease() override;

private:
    uint32_t Run() override;
    // Whether the newer notification carries the state of the same indicator or line as the
    // older, which it makes needless.
    static bool Replaces(const DeviceNotification& newer, const DeviceNotification& older);
    // A call taken from the queue, with the number of silences before it was taken.
    struct TakenCall {
        DeviceNotification notification;
        uint64_t silences = 0;
    };
    // Waits for the next notification; none once the device stops.
    std::optional<TakenCall> Take();
    // Hands the call to the listener, unless the device was silenced since it was taken.
    void Execute(const TakenCall& call);
    // Tells the listener, if any, that its console no longer keeps up.
    void CutOff();
    void Shutdown();

    // Held while a call is handed to the listener, and by Start while it changes the listener.
    std::mutex m_executeLock;
    // Guards the listener and the cookie; never held across a write.
    mutable std::mutex m_listenerLock;
    CAPClientNotify* m_pListener = nullptr;  // guarded by m_listenerLock
    int32_t m_nCookie = 0;                   // guarded by m_listenerLock
    // How often the device was silenced; written under m_listenerLock and m_queueLock, read under either.
    uint64_t m_nSilences = 0;

    mutable std::mutex m_queueLock;
    std::condition_variable m_queueReady;
    std::deque<DeviceNotification> m_queue;  // guarded by m_queueLock
    bool m_bStopping = false;                // guarded by m_queueLock
    // Whether the listener is none, so that a call is dropped without taking m_listenerLock,
    // which the device's thread takes for every call it hands on.
    bool m_bSilent = true;    // guarded by m_queueLock
    bool m_bStarted = false;  // guarded by m_queueLock
};
