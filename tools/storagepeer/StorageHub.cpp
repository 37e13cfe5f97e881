// CStorageHub: the services, the storage manager and the known peer.
#include "StorageHub.h"

#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/services/Service.h"
#include "objects/services/ServicePortMap.h"

namespace {

constexpr uint16_t kAdvertisePort = 8100;
constexpr uint32_t kAdvertiseIntervalMs = 4300;

}  // namespace

// StartServices is called last, after the store is opened and registered and the peer's name and
// address are in the directory.
CStorageHub::CStorageHub(const StorageHubOptions& options) : m_nServicePort(options.servicePort) {
    SetHostIdOfThisHub(options.hostId);
    m_pPorts = std::make_unique<CServicePortMap>(kAdvertisePort, kAdvertiseIntervalMs, 0);
    m_pPorts->GetService(OT_STORAGE_MANAGER, nullptr, options.servicePort);
    m_storage.Create();
    m_bOpened = m_storage.Open(CStorageManagerRegistry::kDefaultRootPath);
    {
        CObjDirWriteLock directory;
        // Registration runs even when Open failed, and a failure of either one leaves m_bOpened
        // false.
        m_bOpened = directory->RegisterObj(m_storage, 0) && m_bOpened;
        directory->SetHostName(options.peerId, "peer");
        // The peer's address is recorded under the storage manager's service port.
        directory->SetAddress(options.peerId, OT_STORAGE_MANAGER, options.peerAddress, options.servicePort);
    }
    m_pPorts->StartServices();
}

// The port map is destroyed first, and only then is the store closed and released.
CStorageHub::~CStorageHub() {
    m_pPorts.reset();
    m_storage.Close();
    m_storage.Release();
}

// Both the store and a listening service port are needed.
bool CStorageHub::IsServing() const { return m_bOpened && m_pPorts->FindService(m_nServicePort)->IsListening(); }

int32_t CStorageHub::GetIndex() const { return HNetObj(m_storage).GetIndex(); }

uint32_t CStorageHub::GetRefusedCount() const { return m_pPorts->FindService(m_nServicePort)->GetRefusedCount(); }
