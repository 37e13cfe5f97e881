// The named mutex and the layers under it.
#include "foundation/NamedMutex.h"

#include <new>

CNamedSyncImpl::CNamedSyncImpl(CNamedSyncBase* owner, const char* name, uint32_t kind, bool create)
    : m_owner(owner), m_name(name), m_kind(kind), m_createdHere(create ? 1 : 0) {}

void CNamedSyncImpl::CreateMutex() {
    m_handle = platform::NamedMutex::Create(m_name);
    // m_owner is the base object that owns this implementation, so the error lands in its m_error,
    // where GetError reads it.
    if (!m_handle.IsValid())
        m_owner->SetError(CNamedSyncBase::kErrorCreate);
}

void CNamedSyncImpl::OpenMutex() {
    m_handle = platform::NamedMutex::Open(m_name);
    if (!m_handle.IsValid())
        m_owner->SetError(CNamedSyncBase::kErrorOpen);
}

CNamedSyncBase::CNamedSyncBase(const char* name, uint32_t kind, bool create) {
    if (!name || !*name) {
        m_error = kErrorNoName;
        return;
    }
    // A null or empty name leaves no implementation, and the nothrow new reports failure as
    // kErrorCreate instead of throwing; in both cases GetName and the other getters return null or
    // 0.
    m_impl.reset(new (std::nothrow) CNamedSyncImpl(this, name, kind, create));
    if (!m_impl)
        m_error = kErrorCreate;
}

CNamedMutex::CNamedMutex(const char* name, uint32_t mode)
    : CNamedSyncBase(name, CNamedSyncImpl::kKindMutex, mode == kModeCreate) {
    // The base may have left Impl() null here, so the error must be checked before calling through
    // it.
    if (GetError() != kErrorNone)
        return;
    if (mode == kModeCreate)
        Impl()->CreateMutex();
    else if (mode == kModeOpen)
        Impl()->OpenMutex();
}

bool CNamedMutex::TryLock() {
    if (GetError() != kErrorNone)
        return false;
    // A zero timeout polls once, and an abandoned result also returns true.
    const uint32_t result = Impl()->Handle().Wait(0);
    return result == platform::kWaitObject0 || result == platform::kWaitAbandoned;
}

void CNamedMutex::Lock() {
    if (GetError() != kErrorNone)
        return;
    // The wait's result is dropped, so an abandoned mutex looks like a free one here.
    Impl()->Handle().Wait(platform::kInfinite);
}

void CNamedMutex::Unlock() {
    if (GetError() != kErrorNone)
        return;
    // Giving back a mutex that is not ours is refused below and changes nothing.
    (void)Impl()->Handle().Release();
}
