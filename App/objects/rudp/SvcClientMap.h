// SvcClientMap: the process-wide pool of R/UDP client endpoints that requests and replies borrow.
//
// Threading: any thread may take and return endpoints; the idle list and the counter are
// guarded by the map's lock, and each endpoint serves one borrower at a time. GetInstance and
// Release count the users of the map; the last Release deletes it with every idle endpoint, so
// every borrowed endpoint must have been returned by then.
#pragma once

#include "foundation/CritSec.h"
#include "foundation/List.h"

#include <cstdint>

class CRudpClient;

class SvcClientMap {
public:
    // Creates the map on first use; every call counts one user.
    static SvcClientMap* GetInstance();
    // Drops one user; the last one deletes the map.
    static void Release();

    SvcClientMap(const SvcClientMap&) = delete;
    SvcClientMap& operator=(const SvcClientMap&) = delete;
    virtual ~SvcClientMap();

    // The endpoint returned last, or a new one named "Cli<n>" when none is idle; null for a
    // negative type or when no endpoint can be made. All types share one pool.
    CRudpClient* GetSvcClient(int32_t objectType);
    void ReturnSvcClient(CRudpClient* client);

    // Endpoints made so far.
    uint32_t GetCreatedCount() const;

private:
    SvcClientMap() = default;

    CRudpClient* CreateClient();

    mutable CCritSec m_lock;
    // Idle endpoints, the one returned last at the head; guarded by m_lock.
    TList<CRudpClient*> m_idle;
    uint32_t m_nCreated = 0;
};

// An endpoint borrowed from the pool for one exchange. It holds one use of the map while it
// lives and returns the endpoint (when it got one) before dropping that use. Lives on the
// borrowing thread's stack.
class BorrowedSvcClient {
public:
    explicit BorrowedSvcClient(int32_t objectType)
        : m_pMap(SvcClientMap::GetInstance()), m_pClient(m_pMap->GetSvcClient(objectType)) {}
    ~BorrowedSvcClient() {
        if (m_pClient != nullptr)
            m_pMap->ReturnSvcClient(m_pClient);
        SvcClientMap::Release();
    }
    BorrowedSvcClient(const BorrowedSvcClient&) = delete;
    BorrowedSvcClient& operator=(const BorrowedSvcClient&) = delete;

    // Null when the pool could give no endpoint.
    CRudpClient* Get() const { return m_pClient; }

private:
    SvcClientMap* m_pMap;
    CRudpClient* m_pClient;
};
