// CStorageHub: a hub that serves nothing but its storage manager, with one peer hub known to it.
//
// Threading: built and destroyed on one thread; the storage manager answers on its service thread.
#pragma once

#include "objects/storage/HStorageManagerRegistry.h"
#include "testing/peers/PeerHub.h"

#include <cstdint>

class CStorageHub : public CPeerHub {
public:
    explicit CStorageHub(const PeerOptions& options);
    ~CStorageHub() override;

    // False also when the store could not be opened.
    [[nodiscard]] bool IsServing() const override;
    // The storage manager's index in the directory.
    int32_t GetIndex() const;

private:
    bool m_bOpened = false;
    HStorageManagerRegistry m_storage;
};
