// CNetObj: the base of every object that another thread or another hub can reach, with its
// object reference and the remote request path.
//
// Threading: the reference fields are atomic, since the directory sets them under its lock
// while other threads read them. SendRequest may run on many threads at once, each exchange on
// its own client endpoint; it blocks for the whole exchange. Callers must not hold the directory
// lock while calling SendRequest (the lock is not re-entrant).
#pragma once

#include "objects/directory/ObjectType.h"
#include "objects/directory/RefCount.h"

#include <atomic>
#include <cstdint>

class CMessage;

class CNetObj : public CRefCount {
public:
    static constexpr int32_t kNoIndex = -1;

    // Host id 0 (this hub), index -1 (not registered).
    explicit CNetObj(uint32_t objectType);

    const char* GetClassName() const override;
    // "CNetObj" matches without regard to case.
    bool IsKindOf(const char* name) const override;
    // The server side of every remote request addressed to the object; runs on the service
    // thread of the object's type. Replies go back with SendResult.
    virtual void Dispatch(CMessage& request) = 0;

    // 0 for an object of this hub.
    uint32_t GetHostId() const { return m_nHostId.load(std::memory_order_relaxed); }
    uint32_t GetObjType() const { return m_nObjType; }
    int32_t GetIndex() const { return m_nIndex.load(std::memory_order_relaxed); }
    int32_t GetPrevIndex() const { return m_nPrevIndex.load(std::memory_order_relaxed); }
    // The previous index takes the old index, then the index takes the new one.
    void SetIndex(int32_t index);
    // Set when a proxy is made for an object of another hub.
    void SetHostId(uint32_t hostId) { m_nHostId.store(hostId, std::memory_order_relaxed); }
    bool IsLocal() const { return GetHostId() == 0; }
    bool HasIndex() const { return GetIndex() >= 0; }

    // Sends the request to this object on its hub, adding "H_ID", "OBJT" and "INDX". With a
    // reply record, waits for the reply and reads it into the record; without, sends one-way.
    // A host that does not acknowledge is marked mostly dead, and later requests to it fail at
    // once until its next advertisement. An unanswered request is said at information level
    // while the host may only be stalled, and at error level once the host has left its requests
    // unanswered for a while (CUnansweredHosts).
    [[nodiscard]] bool SendRequest(CMessage& request, CMessage* reply);
    // Sends a reply whose reply header was copied from its request, which passed the sender check:
    // the requester's address is noted as heard (CRudpHeardPeers). False when the reply was not
    // sent at all.
    [[nodiscard]] bool SendResult(CMessage& result);

private:
    std::atomic<uint32_t> m_nHostId{0};
    const uint32_t m_nObjType;
    std::atomic<int32_t> m_nIndex{kNoIndex};
    std::atomic<int32_t> m_nPrevIndex{kNoIndex};
};
