// A mutex known by name, so that every object that names it shares it (the
// ISDN ports share "mtxsem"). Built in three layers: the implementation that
// holds the name and the platform handle, the base that owns it and keeps
// the error code, and the mutex with its lock operations.
//
// Threading: any thread may lock and unlock; the mutex is recursive for its
// owner, and a thread that ends holding it abandons it, which the next taker
// learns from Lock/TryLock succeeding anyway. Failures never trace; the owner
// reads the error code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/NamedMutex.h"

class CNamedSyncBase;

// What a named synchronisation object is: its name, platform handle, kind and
// whether it was created here.
class CNamedSyncImpl {
public:
    static constexpr uint32_t kKindMutex = 1;

    CNamedSyncImpl(CNamedSyncBase* owner, const char* name, uint32_t kind, bool create);
    virtual ~CNamedSyncImpl() = default;
    CNamedSyncImpl(const CNamedSyncImpl&) = delete;
    CNamedSyncImpl& operator=(const CNamedSyncImpl&) = delete;

    // Make the mutex (not owned) or open an existing one; a failure sets the
    // owner's error code (1 to create, 3 to open).
    void CreateMutex();
    void OpenMutex();

    const char* Name() const { return m_name.c_str(); }
    platform::NamedMutex& Handle() { return m_handle; }
    uint32_t Kind() const { return m_kind; }
    uint32_t CreatedHere() const { return m_createdHere; }

private:
    CNamedSyncBase* m_owner;
    std::string m_name;
    platform::NamedMutex m_handle;
    uint32_t m_kind;
    uint32_t m_createdHere;
};

class CNamedSyncBase {
public:
    static constexpr uint32_t kErrorNone = 0;
    static constexpr uint32_t kErrorCreate = 1;  // could not be allocated or created
    static constexpr uint32_t kErrorNoName = 2;  // no name or an empty name
    static constexpr uint32_t kErrorOpen = 3;    // the named object could not be opened

    virtual ~CNamedSyncBase() = default;
    CNamedSyncBase(const CNamedSyncBase&) = delete;
    CNamedSyncBase& operator=(const CNamedSyncBase&) = delete;

    uint32_t GetError() const { return m_error; }
    void SetError(uint32_t error) { m_error = error; }
    // Each null or 0 without an implementation.
    const char* GetName() const { return m_impl ? m_impl->Name() : nullptr; }
    bool HasHandle() const { return m_impl && m_impl->Handle().IsValid(); }
    uint32_t GetKind() const { return m_impl ? m_impl->Kind() : 0; }
    uint32_t GetCreatedHere() const { return m_impl ? m_impl->CreatedHere() : 0; }

protected:
    CNamedSyncBase(const char* name, uint32_t kind, bool create);

    CNamedSyncImpl* Impl() { return m_impl.get(); }

private:
    uint32_t m_error = kErrorNone;
    std::unique_ptr<CNamedSyncImpl> m_impl;
};

class CNamedMutex : public CNamedSyncBase {
public:
    static constexpr uint32_t kModeCreate = 0;
    static constexpr uint32_t kModeOpen = 1;

    // Mode 0 creates the mutex (or joins the existing one of that name),
    // mode 1 opens an existing one; other modes leave it without a handle.
    CNamedMutex(const char* name, uint32_t mode);

    // Takes the mutex without waiting: true when free, already ours, or
    // abandoned by a thread that ended holding it. False with an error.
    virtual bool TryLock();
    // Waits without end; nothing with an error.
    virtual void Lock();
    // Gives one level back; nothing with an error or when not ours.
    virtual void Unlock();
};
