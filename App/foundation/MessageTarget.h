// The in-process message and what it travels between: CAppMsg (a typed,
// numbered message for one target), CMsgTarget (the receiver whose Dispatch a
// pump calls) and the owner link (COwnedItem, CItemOwner) that takes a pooled
// message back after dispatch.
//
// Threading: a message belongs to one thread at a time: its poster until it is
// posted, then the pump's thread until it is back with its owner.
#pragma once

#include <cstdint>

class CItemOwner;
class CMsgTarget;

// The link from an item to the owner (a pool) that takes it back after use.
class COwnedItem {
public:
    void SetOwner(CItemOwner* owner) { m_pOwner = owner; }
    CItemOwner* GetOwner() const { return m_pOwner; }
    // Hands the item back to its owner; an item without owner is left alone.
    void ReleaseToOwner();

private:
    CItemOwner* m_pOwner = nullptr;
};

// Takes items back after use.
class CItemOwner {
public:
    virtual void Put(COwnedItem* item) = 0;
    // Makes this the item's owner.
    void Adopt(COwnedItem* item) { item->SetOwner(this); }

protected:
    ~CItemOwner() = default;
};

// The base of every in-process message. The type is the message class's
// code, fixed by the derived class; the id numbers the message within it.
class CAppMsg : public COwnedItem {
public:
    explicit CAppMsg(int32_t type) : m_nType(type) {}
    virtual ~CAppMsg() = default;

    void Set(int32_t id, CMsgTarget* target) {
        m_nId = id;
        m_pTarget = target;
    }
    int32_t GetType() const { return m_nType; }
    int32_t GetId() const { return m_nId; }
    CMsgTarget* GetTarget() const { return m_pTarget; }

private:
    int32_t m_nType;
    int32_t m_nId = 0;
    CMsgTarget* m_pTarget = nullptr;
};

// The base of every object that receives posted messages; its Dispatch runs
// on the thread of the pump the message was posted to.
class CMsgTarget {
public:
    virtual bool Dispatch(CAppMsg* message) = 0;
    virtual ~CMsgTarget() = default;
};

inline void COwnedItem::ReleaseToOwner() {
    if (m_pOwner != nullptr)
        m_pOwner->Put(this);
}
