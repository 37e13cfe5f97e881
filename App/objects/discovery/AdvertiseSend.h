// CAdvertiseSend: the thread "CAdvertiseSend", which broadcasts this hub's advertisement once per
// interval so that the other hubs on the network learn of it and of its configuration changes.
//
// Threading and lifetime: created by the host discovery at start-up and started with the services;
// Enable may be called from any thread. Shutdown (from another thread) stops the loop, wakes its
// wait and joins the thread; the destructor does so when the owner has not. The packet belongs to
// the sending thread once it runs.
#pragma once

#include "foundation/AppThread.h"
#include "foundation/RepeatedFailure.h"
#include "objects/discovery/AdvertisementPacket.h"
#include "objects/net/InetAddr.h"
#include "objects/net/InetSocket.h"
#include "platform/Event.h"

#include <atomic>
#include <cstdint>

class CAdvertiseSend final : public CAppThread {
public:
    static constexpr uint32_t kBroadcastAddress = 0xFFFFFFFF;
    // The first advertisement leaves after a random delay in this range plus one interval.
    static constexpr uint32_t kMinStartDelayMs = 100;
    static constexpr uint32_t kMaxStartDelayMs = 1000;

    // Reads the host id, the configuration number and the configuration-service port (which must
    // be registered). Advertisements go to the destination address (host order) on the port.
    CAdvertiseSend(uint16_t advertisePort, uint32_t intervalMs, uint32_t destinationAddress = kBroadcastAddress);
    ~CAdvertiseSend() override;

    // Lets the thread send; set at construction already.
    void Enable() { m_bEnabled = true; }
    // Stops the loop, wakes its wait and waits for the thread to end.
    void Shutdown();

    // Sends one advertisement with the current configuration number and steps the sequence; a
    // zero host id suppresses it. The thread's own work, callable before it starts.
    void SendAdvertisement();

    // The sequence number the next advertisement carries.
    uint32_t GetNextSequence() const { return m_packet.m_nAdvSeq; }

protected:
    uint32_t Run() override;

private:
    // Waits the time or until Shutdown; false once the thread is to end.
    bool Pause(uint32_t milliseconds);

    AdvertisementPacket m_packet;
    std::atomic<bool> m_bEnabled{true};
    InetSocket m_socket;
    CInetAddr m_destination;
    platform::Event m_wake{platform::EventReset::kManual, false};
    CRepeatedFailure m_sendFailure;  // the sending thread's
};
