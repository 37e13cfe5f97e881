// CServicePortMap: start-up and teardown of the services, the directory and the discovery.
#include "objects/services/ServicePortMap.h"

#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/ObjectType.h"
#include "objects/rudp/SvcClientMap.h"
#include "objects/services/Service.h"

#include <cstdio>

namespace {

// snprintf cuts longer names to fit this buffer, with its terminator.
constexpr size_t kServiceNameSize = 32;

}  // namespace

// Both instances are created before any lock is taken, so the directory exists when the write lock
// opens it. The reply sender's start result is ignored. The configuration service and this hub's
// name are registered under one write lock before the discovery creates its parts.
CServicePortMap::CServicePortMap(uint16_t advertisePort, uint32_t advertiseIntervalMs, uint16_t configServicePort,
                                 std::unique_ptr<CHostDiscovery> discovery)
    : m_pDiscovery(std::move(discovery)) {
    CGlobalObjDirectory::GetInstance();
    SvcClientMap::GetInstance();
    // Without a reply sender, replies are sent by the service threads themselves.
    static_cast<void>(m_replySender.Start());
    {
        CObjDirWriteLock directory;
        directory->RegisterService(OT_HOST_CONFIG_SERVICE, nullptr, configServicePort);
        directory->SetHostName(0, GetLocalComputerName());
    }
    if (m_pDiscovery)
        m_pDiscovery->Create(advertisePort, advertiseIntervalMs, configServicePort);
}

// The threads stop before anything they use goes away. First the discovery stops, then the
// services shut down, then the reply sender stops. Only after that are the directory, the
// discovery and the client map released. The services are deleted last.
CServicePortMap::~CServicePortMap() {
    if (m_pDiscovery)
        m_pDiscovery->Stop();
    ShutdownServices();
    m_replySender.Stop();
    CGlobalObjDirectory::DestroyInstance();
    m_pDiscovery.reset();
    SvcClientMap::Release();
    for (const auto& [port, service] : m_services)
        delete service;
    m_services.RemoveAll();
}

void CServicePortMap::ShutdownServices() {
    for (const auto& [port, service] : m_services)
        service->Shutdown();
}

// There is one service per port, named after the first type registered on it. Example: type 5 on
// port 4000 makes "Svc4000.5"; type 6 on port 4000 reuses that service and is only registered.
void CServicePortMap::GetService(uint32_t objectType, CProxyHelper* helper, uint16_t port) {
    if (!m_services.Contains(port)) {
        char name[kServiceNameSize];
        std::snprintf(name, sizeof name, "Svc%u.%u", static_cast<unsigned>(port), objectType);
        m_services.SetAt(port, new CService(name, port, m_pDiscovery.get()));
    }
    CObjDirWriteLock directory;
    directory->RegisterService(objectType, helper, port);
}

// The services start before the discovery.
void CServicePortMap::StartServices() {
    for (const auto& [port, service] : m_services)
        service->Start();
    if (m_pDiscovery)
        m_pDiscovery->Start();
}

// Lookup fills service only on a hit.
CService* CServicePortMap::FindService(uint16_t port) const {
    CService* service = nullptr;
    return m_services.Lookup(port, service) ? service : nullptr;
}
