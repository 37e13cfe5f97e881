// The process-wide table of pending-reply slots.
#include "objects/rudp/RudpPending.h"

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "foundation/CritSect.h"

namespace {

uint32_t NextCookie(uint32_t cookie) {
    ++cookie;
    return cookie != 0 ? cookie : 1;
}

}  // namespace

class CRudpPendingTable {
public:
    static CRudpPendingTable& Instance() {
        static CRudpPendingTable table;
        return table;
    }

    CRudpPendingSlot* Alloc() {
        CCritSectLock lock(&m_tableLock);
        if (m_pFree == nullptr && !Grow())
            return nullptr;
        CRudpPendingSlot* slot = m_pFree;
        m_pFree = slot->m_pNext;
        slot->m_pNext = nullptr;
        CCritSectLock slotLock(&m_slotLock);
        slot->m_pTarget = nullptr;
        slot->m_pReplyWake = nullptr;
        return slot;
    }

    void Free(CRudpPendingSlot* slot) {
        CCritSectLock lock(&m_tableLock);
        {
            CCritSectLock slotLock(&m_slotLock);
            slot->m_pTarget = nullptr;
            slot->m_pReplyWake = nullptr;
        }
        slot->m_pNext = m_pFree;
        m_pFree = slot;
    }

    uint32_t Arm(CRudpPendingSlot* slot, RudpDatagram* target, platform::WakeSignal* replyWake) {
        if (target == nullptr)
            return 0;
        CCritSectLock slotLock(&m_slotLock);
        slot->m_nCookie = NextCookie(slot->m_nCookie);
        slot->m_pTarget = target;
        slot->m_pReplyWake = replyWake;
        slot->m_event.Reset();
        return slot->m_nCookie;
    }

    void StopWaking(CRudpPendingSlot* slot) {
        CCritSectLock slotLock(&m_slotLock);
        slot->m_pReplyWake = nullptr;
    }

    bool Wait(CRudpPendingSlot* slot, uint32_t ms) {
        slot->m_event.Wait(ms);
        CCritSectLock slotLock(&m_slotLock);
        if (slot->m_pTarget == nullptr)
            return true;
        slot->m_nCookie = NextCookie(slot->m_nCookie);
        return false;
    }

    bool Route(const RudpDatagram& reply) {
        CCritSectLock lock(&m_tableLock);
        const uint16_t index = reply.GetSlotIndex();
        if (index >= m_slots.size())
            return false;
        CRudpPendingSlot* slot = m_slots[index].get();
        CCritSectLock slotLock(&m_slotLock);
        RudpDatagram* target = slot->m_pTarget;
        if (reply.GetSlotCookie() != slot->m_nCookie || target == nullptr)
            return false;
        if (reply.GetPayloadLength() > target->GetCapacity())
            return false;
        std::memcpy(target->GetBytes(), reply.GetBytes(), reply.GetDatagramLength());
        target->SetPayloadLength(reply.GetPayloadLength());
        target->SetSourceAddress(reply.GetSourceAddress());
        target->SetReplied(true);
        slot->m_pTarget = nullptr;
        slot->m_event.Set();
        if (slot->m_pReplyWake != nullptr)
            slot->m_pReplyWake->Signal();
        slot->m_pReplyWake = nullptr;
        return true;
    }

private:
    // Adds kGrowthStep slots to the free list; false at the size limit.
    bool Grow() {
        const size_t count = m_slots.size() + CRudpPendingSlot::kGrowthStep;
        if (count > CRudpPendingSlot::kMaxSlots)
            return false;
        while (m_slots.size() < count) {
            auto slot = std::make_unique<CRudpPendingSlot>(static_cast<uint16_t>(m_slots.size()), m_random());
            slot->m_pNext = m_pFree;
            m_pFree = slot.get();
            m_slots.push_back(std::move(slot));
        }
        return true;
    }

    CCritSect m_tableLock;
    CCritSect m_slotLock;
    std::vector<std::unique_ptr<CRudpPendingSlot>> m_slots;  // guarded by m_tableLock
    CRudpPendingSlot* m_pFree = nullptr;                     // guarded by m_tableLock
    // Cookies start at an unforeseeable value, so that a reply cannot be
    // forged by guessing.
    std::mt19937 m_random{std::random_device{}()};  // guarded by m_tableLock
};

CRudpPendingSlot::CRudpPendingSlot(uint16_t index, uint32_t firstCookie) : m_nIndex(index), m_nCookie(firstCookie) {}

uint32_t CRudpPendingSlot::Arm(RudpDatagram* target, platform::WakeSignal* replyWake) {
    return CRudpPendingTable::Instance().Arm(this, target, replyWake);
}

void CRudpPendingSlot::StopWaking() { CRudpPendingTable::Instance().StopWaking(this); }

bool CRudpPendingSlot::Wait(uint32_t ms) { return CRudpPendingTable::Instance().Wait(this, ms); }

CRudpPendingSlot* RudpAllocPendingSlot() { return CRudpPendingTable::Instance().Alloc(); }

void RudpFreePendingSlot(CRudpPendingSlot* slot) {
    if (slot != nullptr)
        CRudpPendingTable::Instance().Free(slot);
}

bool RudpRouteReply(const RudpDatagram& reply) { return CRudpPendingTable::Instance().Route(reply); }
