// HNetObj: the untyped handle on any network object, the form the object directory stores.
#pragma once

#include "objects/directory/HandleBase.h"

#include <cstdint>

class CMessage;

// Every network object may be held; there is no class check. On an empty handle the forwarders
// do nothing and answer false or 0 (so GetIndex of an empty handle is 0, not the -1 of an
// unregistered object).
class HNetObj : public THandle<CNetObj> {
public:
    using THandle::THandle;

    bool HasIndex() const { return m_pBody != nullptr && m_pBody->HasIndex(); }
    bool IsLocal() const { return m_pBody != nullptr && m_pBody->IsLocal(); }
    uint32_t GetHost() const { return m_pBody != nullptr ? m_pBody->GetHostId() : 0; }
    uint32_t GetType() const { return m_pBody != nullptr ? m_pBody->GetObjType() : 0; }
    int32_t GetIndex() const { return m_pBody != nullptr ? m_pBody->GetIndex() : 0; }

    void SetIndex(int32_t index) const {
        if (m_pBody != nullptr)
            m_pBody->SetIndex(index);
    }
    void SetHostId(uint32_t hostId) const {
        if (m_pBody != nullptr)
            m_pBody->SetHostId(hostId);
    }
    void Dispatch(CMessage& request) const {
        if (m_pBody != nullptr)
            m_pBody->Dispatch(request);
    }
};
