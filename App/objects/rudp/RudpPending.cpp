// The process-wide table of pending-reply slots.
#include "objects/rudp/RudpPending.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/TickTimer.h"
#include "objects/rudp/RudpRandom.h"

namespace {

// A process-wide lock that every requesting thread takes a few times per exchange, each time for
// a few instructions: a thread that finds it held tries again for a moment before it sleeps, as
// the holder lets go long before a sleep and the wake-up after it would end.
class BriefLock {
public:
    void lock() {
        for (int spin = 0; spin < kSpins; ++spin) {
            if (m_mutex.try_lock())
                return;
            Relax();
        }
        m_mutex.lock();
    }
    void unlock() { m_mutex.unlock(); }

private:
    static constexpr int kSpins = 100;

    static void Relax() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    std::mutex m_mutex;
};

using BriefHold = std::lock_guard<BriefLock>;

}  // namespace

class CRudpPendingTable {
public:
    static CRudpPendingTable& Instance() {
        static CRudpPendingTable table;
        return table;
    }

    // A slot on the free list has no target: Free cleared it, and a new slot has none.
    CRudpPendingSlot* Alloc() {
        BriefHold lock(m_tableLock);
        if (m_pFree == nullptr && !Grow())
            return nullptr;
        CRudpPendingSlot* slot = m_pFree;
        m_pFree = slot->m_pNext;
        slot->m_pNext = nullptr;
        return slot;
    }

    void Free(CRudpPendingSlot* slot) {
        BriefHold lock(m_tableLock);
        {
            BriefHold slotLock(m_slotLock);
            slot->m_pTarget = nullptr;
        }
        slot->m_pNext = m_pFree;
        m_pFree = slot;
    }

    uint32_t Arm(CRudpPendingSlot* slot, RudpDatagram* target, uint32_t fromAddress) {
        if (target == nullptr)
            return 0;
        // Only the slot's owner arms it or draws its cookie anew, so the draw needs no lock.
        const uint32_t cookie = RudpDrawUnforeseeable(slot->m_nCookie);
        BriefHold slotLock(m_slotLock);
        slot->m_nCookie = cookie;
        slot->m_pTarget = target;
        slot->m_nFromAddress = fromAddress;
        slot->m_event.Reset();
        return slot->m_nCookie;
    }

    // Waits up to ms until the slot's reply is taken (perhaps already, by an earlier wait that
    // took the event). The event may also be set by the reply of an earlier request through the
    // slot, set just after this request armed it: only a taken target ends the wait. A wait that
    // ends without the reply advances the cookie (under the same lock that saw no reply) so that
    // a late reply no longer matches.
    bool Await(CRudpPendingSlot* slot, uint32_t ms) {
        CTickTimer stopwatch;
        for (;;) {
            uint32_t left = 0;
            {
                BriefHold slotLock(m_slotLock);
                if (slot->m_pTarget == nullptr)
                    return true;
                const uint32_t elapsed = stopwatch.Elapsed();
                if (elapsed >= ms) {
                    slot->m_nCookie = RudpDrawUnforeseeable(slot->m_nCookie);
                    return false;
                }
                left = ms - elapsed;
            }
            slot->m_event.Wait(left);
        }
    }

    // The waiter is woken after both locks are released, so that waking it (which may cost the
    // system a switch to another processor) holds up no other reply and no other request.
    bool Route(const RudpDatagram& reply) {
        CRudpPendingSlot* slot = Take(reply);
        if (slot == nullptr)
            return false;
        slot->m_event.Set();
        return true;
    }

private:
    // Copies the reply into the target of the slot it names; that slot, or null when refused.
    CRudpPendingSlot* Take(const RudpDatagram& reply) {
        BriefHold lock(m_tableLock);
        const uint16_t index = reply.GetSlotIndex();
        if (index >= m_slots.size())
            return nullptr;
        CRudpPendingSlot* slot = m_slots[index].get();
        BriefHold slotLock(m_slotLock);
        RudpDatagram* target = slot->m_pTarget;
        if (reply.GetSlotCookie() != slot->m_nCookie || target == nullptr)
            return nullptr;
        // Any port of the address asked: a host may answer from another socket than the one the
        // request reached (a client of its pool), and the cookie proves it received the request.
        if (reply.GetSourceAddress() != slot->m_nFromAddress)
            return nullptr;
        if (reply.GetPayloadLength() > target->GetCapacity())
            return nullptr;
        std::memcpy(target->GetBytes(), reply.GetBytes(), reply.GetDatagramLength());
        target->SetPayloadLength(reply.GetPayloadLength());
        target->SetSourceAddress(reply.GetSourceAddress());
        target->SetReplied(true);
        slot->m_pTarget = nullptr;
        return slot;
    }

    // Adds kGrowthStep slots to the free list; false at the size limit.
    bool Grow() {
        const size_t count = m_slots.size() + CRudpPendingSlot::kGrowthStep;
        if (count > CRudpPendingSlot::kMaxSlots)
            return false;
        while (m_slots.size() < count) {
            auto slot = std::make_unique<CRudpPendingSlot>(static_cast<uint16_t>(m_slots.size()));
            slot->m_pNext = m_pFree;
            m_pFree = slot.get();
            m_slots.push_back(std::move(slot));
        }
        return true;
    }

    BriefLock m_tableLock;
    BriefLock m_slotLock;
    std::vector<std::unique_ptr<CRudpPendingSlot>> m_slots;  // guarded by m_tableLock
    CRudpPendingSlot* m_pFree = nullptr;                     // guarded by m_tableLock
};

CRudpPendingSlot::CRudpPendingSlot(uint16_t index) : m_nIndex(index), m_nCookie(RudpDrawUnforeseeable(0)) {}

uint32_t CRudpPendingSlot::Arm(RudpDatagram* target, uint32_t fromAddress) {
    return CRudpPendingTable::Instance().Arm(this, target, fromAddress);
}

bool CRudpPendingSlot::Wait(uint32_t ms) { return CRudpPendingTable::Instance().Await(this, ms); }

CRudpPendingSlot* RudpAllocPendingSlot() { return CRudpPendingTable::Instance().Alloc(); }

void RudpFreePendingSlot(CRudpPendingSlot* slot) {
    if (slot != nullptr)
        CRudpPendingTable::Instance().Free(slot);
}

bool RudpRouteReply(const RudpDatagram& reply) { return CRudpPendingTable::Instance().Route(reply); }
