// RemoteConMan: this hub's remote connection manager (object type 8). It keeps the registry of
// the hub's audio endpoints by device index and channel, hands out device indexes, allocates and
// frees spans on the Quorral links to other hubs, and connects two of its own endpoints when
// another hub asks.
//
// Threading: owned by CAudioManagers, which installs it as the one Instance finds for as long as
// it lives (the hub's start-up owns one for the hub's whole run). Spans, connects and the request
// handling run on the audio system thread; requests from other hubs arrive on the service
// thread, which copies them and posts them there, but for a span, which it allocates itself, so
// that another hub's span never waits behind this hub's audio thread (which may be waiting on
// that hub). Registering endpoints and card handlers may happen on the start-up thread too, so
// the registry, the card handler list and the tone endpoints are guarded by the manager's lock,
// which AllocSpan holds throughout. HasLinkToHost may be called from any thread.
#pragma once

#include "objects/interfaces/RemoteConManBase.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

class CMessage;
class QuorralCardHandler;
class Route64;

class RemoteConMan final : public RemoteConManBase {
public:
    static constexpr const char* kClassName = "RemoteConMan";
    // Device indexes 0 to 72 hold registered endpoints.
    static constexpr int32_t kDeviceCount = 73;
    static constexpr int32_t kChannelsPerDevice = 30;
    static constexpr int32_t kToneEndpointCount = 4;
    // The remote requests.
    static constexpr int32_t kRequestAllocSpan = 20000;
    static constexpr int32_t kRequestConnectByRef = 20001;
    static constexpr int32_t kRequestDisconnectByRef = 20002;
    static constexpr int32_t kRequestFreeSpan = 20003;

    // The manager that CAudioManagers installed; null before it does and after it is gone.
    // Any thread may call it.
    static RemoteConMan* Instance();

    const char* GetClassName() const override { return kClassName; }
    bool IsKindOf(const char* name) const override {
        return NameIs(name, kClassName) || RemoteConManBase::IsKindOf(name);
    }

    // The next device index from the counter; -1 once every index is taken.
    int32_t AllocDevice();
    // Appends the endpoint to the device's list and gives it the address (this hub, device,
    // its position in the list). False, with its error trace, for a device index out of range or
    // a device that has 30 endpoints already.
    bool RegisterRoute64(int32_t device, Route64* endpoint);
    // Takes the endpoint out of whatever list holds it (an endpoint that goes away).
    void UnregisterRoute64(const Route64* endpoint);
    // The endpoint registered under the device and channel, or null.
    Route64* FindRoute64(int32_t device, int32_t channel) const;
    // The endpoint that device 254, channel 1 to 4 stands for; set by whoever makes the tones.
    void SetLocalToneEndpoint(int32_t number, Route64* endpoint);
    // Replaces an address of the local tone device by the tone endpoint's address; true when it
    // did. Any other device is left alone (false).
    bool TranslateSpecialR64(NodeAddress& address) const;

    void AddCardHandler(QuorralCardHandler* handler);
    void RemoveCardHandler(QuorralCardHandler* handler);
    // The handler with the device index, or null.
    QuorralCardHandler* FindCardHandler(int32_t device) const;

    Span AllocSpan(uint32_t requester) override;
    bool ConnectByRef(NodeAddress a, NodeAddress b) override;
    void DisconnectByRef(NodeAddress address) override;
    void FreeSpan(NodeAddress address) override;
    // Disconnects and frees every channel that the host asked for.
    void HostDied(uint32_t host);
    // Whether a Quorral link leads to the host.
    bool HasLinkToHost(uint32_t host) const;

    // On the service thread: allocates a span asked for, or copies the request and posts it to
    // the audio system thread.
    void Dispatch(CMessage& request) override;
    // On the audio system thread: serves a request copied by Dispatch.
    void HandleRequestOnAudioThread(CMessage& request);

private:
    friend class CAudioManagers;

    RemoteConMan() = default;
    // Makes the manager the one Instance finds; Uninstall forgets it if it still is.
    static void Install(RemoteConMan* manager);
    static void Uninstall(RemoteConMan* manager);

    // The endpoint registered under the address's device and channel; `which` names the side in
    // the trace lines (1 or 2).
    Route64* LookUpForConnect(const NodeAddress& address, int which) const;
    // The first handler whose link leads to the host.
    QuorralCardHandler* FindLinkTo(uint32_t host) const;

    void ServeAllocSpan(CMessage& request);
    void ServeConnectByRef(CMessage& request);
    void ServeAddressRequest(CMessage& request, bool freeSpan);

    mutable std::recursive_mutex m_lock;
    // Guarded by m_lock:
    int32_t m_nNextDevice = 0;
    std::array<std::vector<Route64*>, kDeviceCount> m_devices;
    std::vector<QuorralCardHandler*> m_handlers;
    std::array<Route64*, kToneEndpointCount> m_tones{};
};

// Registers this hub's remote connection manager in the object directory, so that other hubs
// learn of it; false when there is none, no directory, or the directory refused.
[[nodiscard]] bool RegisterRemoteConMan();
