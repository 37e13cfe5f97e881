// CStorageHub: a hub that serves nothing but its storage manager, with one peer hub known to it.
//
// Threading: built and destroyed on one thread; the storage manager answers on its service thread.
#pragma once

#include "objects/storage/HStorageManagerRegistry.h"

#include <cstdint>
#include <memory>

class CServicePortMap;

struct StorageHubOptions {
    uint32_t hostId = 0;
    // The storage manager's service port.
    uint16_t servicePort = 0;
    // The hub allowed to send requests, and the address they come from.
    uint32_t peerId = 0;
    uint32_t peerAddress = 0;
};

class CStorageHub {
public:
    explicit CStorageHub(const StorageHubOptions& options);
    ~CStorageHub();
    CStorageHub(const CStorageHub&) = delete;
    CStorageHub& operator=(const CStorageHub&) = delete;

    // False when the service port or the store could not be opened.
    bool IsServing() const;
    // The storage manager's index in the directory.
    int32_t GetIndex() const;
    // Requests the service dropped for their sender.
    uint32_t GetRefusedCount() const;

private:
    uint16_t m_nServicePort;
    bool m_bOpened = false;
    std::unique_ptr<CServicePortMap> m_pPorts;
    HStorageManagerRegistry m_storage;
};
