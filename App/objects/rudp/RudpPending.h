// The process-wide table of pending-reply slots that joins a waiting R/UDP
// request to its reply: the request names its slot (index and cookie) in its
// header, and the endpoint of the process that receives the reply (the
// requesting thread's reply socket, or a service endpoint) hands it to that
// slot with RudpRouteReply.
//
// Threading: any thread may allocate, free, arm, wait and route. The table
// lock guards allocation, release and the lookup of a slot by index; the
// slot lock (one for all slots) guards every slot's cookie and target and
// orders arming, delivery and the end of a wait. When both are held, the
// table lock is taken first. Slots live until the process ends.
#pragma once

#include <cstdint>

#include "objects/rudp/RudpDatagram.h"
#include "platform/Event.h"

class CRudpPendingSlot {
public:
    // The table grows by this many slots, and never past 65535 slots.
    static constexpr uint32_t kGrowthStep = 16;
    static constexpr uint32_t kMaxSlots = 65520;

    explicit CRudpPendingSlot(uint16_t index);
    CRudpPendingSlot(const CRudpPendingSlot&) = delete;
    CRudpPendingSlot& operator=(const CRudpPendingSlot&) = delete;

    [[nodiscard]] uint16_t GetIndex() const { return m_nIndex; }
    // Makes the slot wait for a reply into target from the address the request goes to (from
    // any port of it): draws a new cookie (never 0, unforeseeable, never the slot's last), clears
    // the event and returns the cookie; 0 without target.
    [[nodiscard]] uint32_t Arm(RudpDatagram* target, uint32_t fromAddress);
    // Waits up to ms for the reply. True when a reply was taken, also one
    // that came just after the wait ended; otherwise the cookie is drawn anew
    // so that a late reply no longer matches.
    [[nodiscard]] bool Wait(uint32_t ms);

private:
    friend class CRudpPendingTable;

    const uint16_t m_nIndex;
    uint32_t m_nCookie;                 // guarded by the slot lock
    RudpDatagram* m_pTarget = nullptr;  // guarded by the slot lock
    uint32_t m_nFromAddress = 0;        // guarded by the slot lock
    platform::Event m_event{platform::EventReset::kAuto, false};
    CRudpPendingSlot* m_pNext = nullptr;  // guarded by the table lock
};

// A free slot, or null when the table is full (kMaxSlots in use).
[[nodiscard]] CRudpPendingSlot* RudpAllocPendingSlot();
// Clears the slot's target and returns it to the free slots.
void RudpFreePendingSlot(CRudpPendingSlot* slot);
// Hands a reply to the slot named in its header: copies header, payload and
// source address into the slot's target, marks the target replied and wakes
// the waiter. False (refused) for an unknown index, a cookie that does not
// match, a slot nobody waits on, a reply from another address than the one
// its request went to (any port of it counts), or a reply larger than the target.
[[nodiscard]] bool RudpRouteReply(const RudpDatagram& reply);
