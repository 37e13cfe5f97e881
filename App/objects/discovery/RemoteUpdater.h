// CRemoteUpdater: the pump "CRemoteUpdater", which fetches the host configuration record of a hub
// that is new or changed its configuration and brings the object directory in line with it, and
// which removes a hub that restarted or fell silent.
//
// Threading and lifetime: owned by the advertisement receiver, whose thread starts the pump and
// stops it (Shutdown) as it ends. PostUpdate may be called from any thread (the application
// pump); UpdateHost and ApplyConfig run on the updater's thread, so updates are applied one after
// another; KillHost runs on the receiver thread. Both take the directory's write lock. The pool
// outlives the pump's thread: the destructor shuts the pump down first.
#pragma once

#include "foundation/Message.h"
#include "foundation/MessagePump.h"
#include "objects/net/HostEndpoint.h"
#include "objects/rudp/RudpClient.h"

#include <cstdint>

class CAdvertise;

// The request to fetch one host's configuration, posted to the updater.
class CRemoteUpdateMsg : public CAppMsg {
public:
    static constexpr int32_t kType = 11;

    CRemoteUpdateMsg() : CAppMsg(kType) {}

    uint32_t m_nHostId = 0;
    CHostEndpoint m_endpoint;
};

class CRemoteUpdater final : public CMessagePump, public CMsgTarget {
public:
    static constexpr uint32_t kRequestTimeoutMs = 1000;

    // The receiver (may be null) is told to forget a host's VerSeq when its update fails.
    explicit CRemoteUpdater(CAdvertise* advertise);
    ~CRemoteUpdater() override;

    // Posts an update of the host, whose configuration service is at the endpoint.
    [[nodiscard]] bool PostUpdate(uint32_t hostId, const CHostEndpoint& endpoint);
    bool Dispatch(CAppMsg* message) override;
    // Asks the host's configuration service for its record and applies it; false when the host id
    // is 0, the request fails or the record is refused.
    [[nodiscard]] bool UpdateHost(uint32_t hostId, const CHostEndpoint& endpoint);
    // Removes the host and its objects from the directory and tells the audio system.
    void KillHost(uint32_t hostId);
    // Stops the pump, waits for it and gives what is still queued back to the pool.
    void Shutdown();

    // Brings the directory's view of the host in line with its record: its name, its service
    // addresses (the endpoint's address with the announced ports), a proxy for every object it
    // lists that is new, and the removal of every object it no longer lists, also of the types it
    // no longer lists at all. False, with the
    // directory untouched, for a record that is refused.
    [[nodiscard]] static bool ApplyConfig(uint32_t hostId, const CTaggedRecord& record, const CHostEndpoint& endpoint);

private:
    CAdvertise* const m_pAdvertise;
    TMessagePool<CRemoteUpdateMsg> m_pool;
    CRudpClient m_client{"RemoteUpdater", kRequestTimeoutMs};
};
