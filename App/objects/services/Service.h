// CService: the service of one or more object types: it hands each request to the addressed
// object of this hub.
//
// Threading: requests are served on the service thread (see CSvcThread). The object's Dispatch
// runs there too, without the directory lock; objects whose state belongs to another thread
// post the request on. The refusal counter may be read from any thread.
#pragma once

#include "objects/services/SvcThread.h"

#include <atomic>
#include <cstdint>

class CHostDiscovery;

class CService final : public CSvcThread {
public:
    // The discovery (may be null) learns the hubs whose requests are refused as unknown; it
    // outlives the service's thread.
    CService(const char* name, uint16_t port, CHostDiscovery* discovery = nullptr);
    ~CService() override;

    // Finds the object named by "OBJT" and "INDX" among this hub's own and calls its Dispatch.
    // A request whose sender ("H_ID" and the datagram's source) is not a known hub is handed to
    // the discovery to learn that hub, and judged again once it has; a sender still unknown then
    // is dropped and counted (its requester asks again). A request for an unknown object is
    // dropped, and its requester times out.
    void HandleMessage(CMessage& request) override;

    // Requests dropped because their sender was not a known hub.
    uint32_t GetRefusedCount() const { return m_nRefused.load(); }

private:
    CHostDiscovery* const m_pDiscovery;
    std::atomic<uint32_t> m_nRefused{0};
};
