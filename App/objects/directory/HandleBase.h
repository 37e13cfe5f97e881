// HHandleBase and THandle: the handle pattern that holds one counted reference to a network
// object, its body.
//
// A handle has value semantics: copying it shares the body and counts a reference, destroying it
// drops the reference. Every forwarder of a typed handle does nothing and returns a neutral value
// when the handle is empty.
//
// Threading: a handle object has no lock; one handle must not be assigned on one thread while
// another reads it. Different handles on one body may be copied and dropped on different threads,
// since the body counts atomically; the thread that drops the last reference deletes the body.
#pragma once

#include "objects/directory/NetObj.h"

#include <cstdint>
#include <new>
#include <utility>

// The root of every handle class. It sees the body only through GetBody, so a plain HHandleBase
// is always empty. Handles are values; the destructor is virtual only so that containers may
// destroy any handle class without a compiler warning about its virtual GetBody.
class HHandleBase {
public:
    virtual ~HHandleBase() = default;

    virtual CNetObj* GetBody() const { return nullptr; }

    bool IsValid() const { return GetBody() != nullptr; }
    // False when empty; otherwise the body's own class test.
    bool IsKindOf(const char* name) const;

    // Same body (two empty handles are equal).
    bool operator==(const HHandleBase& other) const { return GetBody() == other.GetBody(); }
    bool operator!=(const HHandleBase& other) const { return !(*this == other); }
    // Orders handles by body address, compared as unsigned addresses.
    bool operator>(const HHandleBase& other) const;

protected:
    HHandleBase() = default;
    HHandleBase(const HHandleBase&) = default;
    HHandleBase& operator=(const HHandleBase&) = default;
};

// A handle on bodies of class Body (which may still be incomplete where the handle is only held,
// copied or destroyed). The body is kept as its CNetObj base so that holding a handle needs no
// more than that; forwarders reach the typed body through GetTypedBody.
template <class Body>
class THandle : public HHandleBase {
public:
    THandle() = default;
    THandle(const THandle& source) : m_pBody(source.m_pBody) { AddRefBody(); }
    // Always counts a reference.
    explicit THandle(Body& body) : m_pBody(&body) { m_pBody->AddRef(); }
    // Counts a reference unless null. The caller keeps the reference it holds, so a body made
    // with new and handed here has a count of 2.
    explicit THandle(Body* body) : m_pBody(body) { AddRefBody(); }
    ~THandle() override { ReleaseBody(); }

    // Counts the source's body before releasing the own, so self-assignment is safe.
    THandle& operator=(const THandle& source) {
        CNetObj* body = source.m_pBody;
        if (body != nullptr)
            body->AddRef();
        ReleaseBody();
        m_pBody = body;
        return *this;
    }

    // Drops the reference and empties the handle.
    void Release() {
        ReleaseBody();
        m_pBody = nullptr;
    }

    CNetObj* GetBody() const override { return m_pBody; }

protected:
    // Attaches to a body that another handle already checked, counting a reference.
    void AttachChecked(CNetObj* body) {
        m_pBody = body;
        AddRefBody();
    }

    // Releases the old body, then makes a new one and adopts its first reference. The handle is
    // left empty when the allocation fails.
    template <class Concrete, class... Args>
    void CreateBody(Args&&... args) {
        ReleaseBody();
        m_pBody = new (std::nothrow) Concrete(std::forward<Args>(args)...);
    }

    Body* GetTypedBody() const { return static_cast<Body*>(m_pBody); }

    CNetObj* m_pBody = nullptr;

private:
    void AddRefBody() {
        if (m_pBody != nullptr)
            m_pBody->AddRef();
    }
    void ReleaseBody() {
        if (m_pBody != nullptr)
            m_pBody->Release();
    }
};
