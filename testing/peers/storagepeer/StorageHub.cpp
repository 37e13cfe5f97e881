// CStorageHub: the storage manager of a test peer.
#include "testing/peers/storagepeer/StorageHub.h"

#include "objects/directory/ObjDirLock.h"

CStorageHub::CStorageHub(const PeerOptions& options) : CPeerHub(options, OT_STORAGE_MANAGER) {
    m_storage.Create();
    // The open result is kept so that IsServing can report a store that failed to open.
    m_bOpened = m_storage.Open(CStorageManagerRegistry::kDefaultRootPath);
    {
        CObjDirWriteLock directory;
        // RegisterObj is called first, so the storage manager is registered even when the open
        // failed, and either failure leaves m_bOpened false.
        m_bOpened = directory->RegisterObj(m_storage, 0) && m_bOpened;
    }
    StartServices();
}

CStorageHub::~CStorageHub() {
    // Services stop before the store is closed, so no request is served against a closed store.
    StopServices();
    m_storage.Close();
    m_storage.Release();
}

bool CStorageHub::IsServing() const { return m_bOpened && CPeerHub::IsServing(); }

int32_t CStorageHub::GetIndex() const { return HNetObj(m_storage).GetIndex(); }
