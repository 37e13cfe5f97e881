// MvipMgr: the MVIP bus timeslots shared by the Varix cards of this hub (who drives each one,
// which are free for legs that join two cards) and the endpoints of the ringing sound that the
// hub plays into studios.
//
// Threading: owned by CAudioManagers, which installs it as the one Instance finds for as long as
// it lives (the hub's start-up owns one for the hub's whole run). Alloc, Free and ReserveSlot may
// be called from any
// thread; they take the manager's mutex. The owner table and the ringing sound are used on the
// audio system thread only (connects, disconnects and the audio requests run there).
#pragma once

#include "HubAudio/Route64.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class MvipMgr {
public:
    static constexpr int32_t kSlotCount = 256;
    static constexpr int32_t kNoSlot = -1;
    // The bus timeslots of the two ring receivers, kept for them once they are registered.
    static constexpr int32_t kRingReceiverPcmA = 253;
    static constexpr int32_t kRingReceiverPcmB = 254;
    // The device index, on the hub that plays the ringing sound, of the channels it comes from.
    static constexpr int32_t kRingSourceDevice = 0;

    // The manager that CAudioManagers installed; null before it does and after it is gone.
    // Any thread may call it.
    static MvipMgr* Instance();

    // Disconnects the ring receivers, sources and outlets.
    ~MvipMgr();
    MvipMgr(const MvipMgr&) = delete;
    MvipMgr& operator=(const MvipMgr&) = delete;

    // A free bus timeslot, lowest first after start, or kNoSlot.
    int32_t Alloc();
    // Gives a slot back; it is the next one Alloc returns. Values outside 0 to 255 are ignored.
    void Free(int32_t slot);
    // Takes the given slot out of the free chain; false when it is out of range or not free.
    bool ReserveSlot(int32_t slot);
    // The number of free slots.
    int32_t CountFree() const;
    // Gives the endpoint a bus timeslot of its own as its PCM code; false, traced, when none is
    // free. The endpoint keeps it until TakeBackTimeslot.
    bool GiveTimeslot(Route64& endpoint);
    // Frees the endpoint's bus timeslot and leaves it without a PCM code.
    void TakeBackTimeslot(Route64& endpoint);

    // Records the device as the one driving the bus timeslot of the PCM code (its low 12 bits;
    // codes above 255 are not bus timeslots). A different device that drove it disconnects it
    // first. With no device, the timeslot's driver disconnects it and the slot has no driver.
    void SetOwner(CVarix* device, int32_t pcm);
    // Forgets the driver of the PCM code's bus timeslot.
    void ClearOwner(int32_t pcm);
    CVarix* GetOwner(int32_t pcm) const;
    // Forgets every driver that is this device (a device that goes away).
    void ForgetDevice(const CVarix* device);

    void SetStarted(bool started) { m_bStarted.store(started); }
    bool IsStarted() const { return m_bStarted.load(); }

    // The ringing sound on this hub (audio requests 2 to 4).
    void ConnectRingSound(Route64* endpoint);
    // Looks for a studio hub whose ringing sound the ring receivers can join, passing over
    // skippedHost: a hub that is dying, whose next run may already be learned while the spans of
    // its last one are still to be freed.
    void FindRingingSource(uint32_t skippedHost = 0);
    void RipDownRingSound(uint32_t host);
    // Gives the ring receivers their bus timeslots (253 and 254) and registers them with the
    // remote connection manager under the ringing-sound device index, which gives them their
    // addresses on this hub. False, traced, when a timeslot or the registration is refused.
    bool RegisterRingReceivers(int32_t deviceIndex);
    uint32_t GetRingSourceHost() const { return m_nSourceHost; }
    Route64& GetRingOutlet(int which) { return which == 0 ? m_ringOutletA : m_ringOutletB; }

private:
    friend class CAudioManagers;

    MvipMgr();
    // Makes the manager the one Instance finds; Uninstall forgets it if it still is.
    static void Install(MvipMgr* manager);
    static void Uninstall(MvipMgr* manager);

    // The endpoint that stands for the ringing-sound channel on the host: this hub's own
    // registered endpoint when the host is this hub, else the source carrying the far address;
    // null when there is none.
    static Route64* SourceOn(uint32_t host, Route64& source, int32_t channel);
    // Connects one ring receiver to the source channel on the host; true when it worked.
    bool FindSourceOn(uint32_t host, Route64& receiver, Route64& source, Route64& outlet, int32_t channel);
    void ClearOutlet(Route64& outlet);
    void ResetChainLocked();

    mutable std::mutex m_mutex;
    int32_t m_nHead = 0;                // guarded by m_mutex
    int32_t m_next[kSlotCount] = {};    // guarded by m_mutex
    CVarix* m_owners[kSlotCount] = {};  // audio system thread
    std::atomic<bool> m_bStarted{false};

    Route64 m_ringReceiverA{EndpointMode::kPlain};
    Route64 m_ringReceiverB{EndpointMode::kPlain};
    Route64 m_ringOutletA{EndpointMode::kShared};
    Route64 m_ringOutletB{EndpointMode::kShared};
    Route64 m_ringSourceA{EndpointMode::kPlain};
    Route64 m_ringSourceB{EndpointMode::kPlain};
    uint32_t m_nSourceHost = 0;
};
