// QuorralCardHandler: the span side of a Varix device, the base of CVarix: its device index,
// its 30 channel endpoints, which of the channels a span uses and for which host, and which hub
// and device sit at the far end of its cable.
//
// Threading: channels are handed out on the audio system thread and, for far hubs' span
// requests, on the service thread; they are freed and reclaimed on the audio system thread. Which
// channels are used, and for whom, is guarded by the handler's lock. The far end's identity is
// written by the link's threads and read by any thread (atomics). The handler links itself into
// the remote connection manager's list on construction and out on destruction.
#pragma once

#include "HubAudio/Route64.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class QuorralCardHandler {
public:
    static constexpr int32_t kChannelCount = 30;
    static constexpr int32_t kNoChannel = -1;
    static constexpr int32_t kNoDevice = -1;

    QuorralCardHandler();
    virtual ~QuorralCardHandler();
    QuorralCardHandler(const QuorralCardHandler&) = delete;
    QuorralCardHandler& operator=(const QuorralCardHandler&) = delete;

    int32_t GetDeviceIndex() const { return m_nDeviceIndex; }
    // The lowest free channel, marked used for `owner`; kNoChannel when all are used.
    int32_t AllocChan(uint32_t owner);
    // Frees a channel (0 to 29; anything else is traced and ignored).
    void FreeChan(int32_t channel);
    bool IsChannelUsed(int32_t channel) const;
    // The host that asked for the channel; 0 when it is free or out of range.
    uint32_t GetChannelOwner(int32_t channel) const;
    // Disconnects and frees every channel that the host asked for, and disconnects every channel
    // still joined here when the cable last led to the host: the spans to a host that died, on
    // either side of the cable.
    void ReclaimChannelsOf(uint32_t host);

    // The channel's endpoint; null out of range or before the device is opened.
    Route64* GetChannel(int32_t channel) const;

    // The far end of the cable: its host (0 when unknown) and device index (-1).
    uint32_t GetRemoteHost() const { return m_nRemoteHost.load(); }
    // The host the cable led to last, kept when the link falls silent (0 before it ever led
    // anywhere): a host's death is learned after its end of the cable has gone quiet.
    uint32_t GetLastRemoteHost() const { return m_nLastRemoteHost.load(); }
    int32_t GetRemoteDevice() const { return m_nRemoteDevice.load(); }
    // Stores the far end; true when that changed it.
    bool SetRemote(uint32_t host, int32_t device);

protected:
    void SetDeviceIndex(int32_t index) { m_nDeviceIndex = index; }
    void SetChannel(int32_t channel, std::unique_ptr<Route64> endpoint);
    // Destroys the channel endpoints (leaving their connections).
    void DestroyChannels();

private:
    // Whether the channel is used for the host; false when it is free or out of range.
    bool IsUsedFor(int32_t channel, uint32_t host) const;

    int32_t m_nDeviceIndex = kNoDevice;
    mutable std::mutex m_lock;
    std::array<bool, kChannelCount> m_inUse{};       // guarded by m_lock
    std::array<uint32_t, kChannelCount> m_owners{};  // guarded by m_lock
    std::array<std::unique_ptr<Route64>, kChannelCount> m_channels;
    std::atomic<uint32_t> m_nRemoteHost{0};
    std::atomic<uint32_t> m_nLastRemoteHost{0};
    std::atomic<int32_t> m_nRemoteDevice{kNoDevice};
};
