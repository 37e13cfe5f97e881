// SvcClientMap: the shared pool of client endpoints and its use count.
#include "objects/rudp/SvcClientMap.h"

#include "foundation/Trace.h"
#include "objects/rudp/RudpClient.h"

#include <cstdio>
#include <mutex>

TRACE_MODULE_OF(trace_modules::kSvcClientMap);

namespace {

constexpr uint32_t kClientTimeoutMs = 1000;
constexpr size_t kClientNameSize = 32;

// Guards the map pointer and its use count.
std::mutex g_instanceMutex;
SvcClientMap* g_instance = nullptr;
// Number of GetInstance calls not yet matched by a Release; while it stays above zero, g_instance
// stays alive.
uint32_t g_useCount = 0;

}  // namespace

SvcClientMap* SvcClientMap::GetInstance() {
    std::lock_guard hold(g_instanceMutex);
    if (g_instance == nullptr)
        g_instance = new SvcClientMap;
    ++g_useCount;
    return g_instance;
}

void SvcClientMap::Release() {
    SvcClientMap* doomed = nullptr;
    {
        std::lock_guard hold(g_instanceMutex);
        // An extra Release with the count already at 0 still clears g_instance, and the delete
        // below is then a no-op if it was null.
        if (g_useCount > 0)
            --g_useCount;
        if (g_useCount == 0) {
            doomed = g_instance;
            g_instance = nullptr;
        }
    }
    // Deleted after the lock is released, so g_instanceMutex is not held while the destructor
    // deletes the idle endpoints.
    delete doomed;
}

SvcClientMap::~SvcClientMap() {
    CRudpClient* client = nullptr;
    while (m_idle.RemoveHead(client))
        delete client;
}

CRudpClient* SvcClientMap::GetSvcClient(int32_t objectType) {
    if (objectType < 0)
        return nullptr;
    {
        CCritSecLock hold(m_lock);
        CRudpClient* client = nullptr;
        if (m_idle.RemoveHead(client))
            return client;
    }
    // Runs outside m_lock, so opening a new endpoint does not block other threads taking or
    // returning endpoints.
    return CreateClient();
}

CRudpClient* SvcClientMap::CreateClient() {
    uint32_t number = 0;
    {
        CCritSecLock hold(m_lock);
        // Counted before Open is tried, so a failed Open still uses a number: the next endpoint
        // can be "Cli3" after "Cli2" failed.
        number = ++m_nCreated;
    }
    char name[kClientNameSize];
    std::snprintf(name, sizeof name, "Cli%u", number);
    auto* client = new CRudpClient(name, kClientTimeoutMs);
    if (client->Open(false, nullptr, 0))
        return client;
    delete client;
    return nullptr;
}

void SvcClientMap::ReturnSvcClient(CRudpClient* client) {
    if (client == nullptr)
        return;
    CCritSecLock hold(m_lock);
    // At the head, so the next GetSvcClient reuses this endpoint first.
    m_idle.AddHead(client);
}

uint32_t SvcClientMap::GetCreatedCount() const {
    CCritSecLock hold(m_lock);
    return m_nCreated;
}
