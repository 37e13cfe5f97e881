// HStorageManagerRegistry: the handle on this hub's storage manager in the registry.
#pragma once

#include "objects/interfaces/StorageManagerHandle.h"
#include "objects/storage/StorageManagerRegistry.h"

class HStorageManagerRegistry : public TStorageManagerHandle<HStorageManagerRegistry, CStorageManagerRegistry> {
public:
    static constexpr const char kCheckedName[] = "CStorageManagerRegistry";

    using TStorageManagerHandle::TStorageManagerHandle;

    // Releases the old body and holds a new storage manager, its root key closed.
    void Create() { CreateBody<CStorageManagerRegistry>(); }
    // Opens or creates the root key below HKEY_LOCAL_MACHINE; false when empty.
    [[nodiscard]] bool Open(const char* path) const { return m_pBody != nullptr && GetTypedBody()->Open(path); }
    void Close() const {
        if (m_pBody != nullptr)
            GetTypedBody()->Close();
    }
};
