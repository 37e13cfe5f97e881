// Connect64: joining, leaving and moving the members of a connection leg.
#include "HubAudio/Connect64.h"

#include "HubAudio/Route64.h"
#include "foundation/Trace.h"

#include <algorithm>

TRACE_MODULE_OF(trace_modules::kConnect64);

Connect64::Connect64() = default;

Connect64::~Connect64() { TRACE_INFO("Deleting Connector\n"); }

// Gives the first member that is not the endpoint. With members [A, B]: A gives B, B gives A. With
// [A] alone, A gives null.
Route64* Connect64::GetPartner(const Route64* endpoint) const {
    std::lock_guard lock(m_lock);
    if (m_members.empty())
        return nullptr;
    if (m_members[0] != endpoint)
        return m_members[0];
    return m_members.size() > 1 ? m_members[1] : nullptr;
}

void Connect64::Create(Route64* a, Route64* b) {
    std::unique_lock lock(m_lock);
    if (m_members.empty()) {
        TRACE_INFO("Creating Connector..\n");
        // Leg is still empty. If b already belongs to a leg of this kind, a's link to this leg is
        // cleared, the lock is released (it is a member), this leg is deleted, and b's leg takes
        // a.
        if (GetLegOf(b) != nullptr) {
            // b is in a leg of this kind already: a joins that one instead.
            SetLegOf(a, nullptr);
            lock.unlock();
            delete this;
            b->Connect(a);
            return;
        }
        AddPath(a, b);
        Attach(a);
        Attach(b);
        return;
    }
    AddPath(a, b);
    // Leg not empty: of a and b, the one that is not yet a member is attached.
    Attach(IsMember(a) ? b : a);
}

void Connect64::Attach(Route64* endpoint) {
    std::lock_guard lock(m_lock);
    if (IsMember(endpoint))
        return;
    // A first member has nothing to connect to, so DoConnect waits for the second.
    if (m_members.empty()) {
        m_members.push_back(endpoint);
        SetLegOf(endpoint, this);
        return;
    }
    Connect64* current = GetLegOf(endpoint);
    if (current == nullptr || current == this) {
        m_members.push_back(endpoint);
        SetLegOf(endpoint, this);
        DoConnect();
        return;
    }
    // The endpoint already belongs to another leg: it is handed over through TransferTo toward
    // this leg's first member.
    endpoint->TransferTo(m_members.front());
}

void Connect64::Remove(Route64* endpoint) {
    bool deleteLeg = false;
    {
        std::lock_guard lock(m_lock);
        deleteLeg = RemoveLocked(endpoint);
    }
    // Delete destroys this leg, so it runs after the lock has been released.
    if (deleteLeg)
        Delete();
}

// Returns whether the leg should go. A non-member only has its link cleared; the leg goes if fewer
// than two members remain. Removing one of two members leaves one, so the leg goes.
bool Connect64::RemoveLocked(Route64* endpoint) {
    if (!IsMember(endpoint)) {
        SetLegOf(endpoint, nullptr);
        return m_members.size() < 2;
    }
    if (m_members.size() == 2) {
        TakeOut(endpoint);
        DoRemove(endpoint);
        return true;
    }
    if ((endpoint->IsFlagA() || endpoint->IsFlagB()) && !HasOtherFlaggedMember(endpoint)) {
        // The last shared member leaves: the leg has no reason to stay.
        while (!m_members.empty()) {
            Route64* member = m_members.front();
            DoRemove(member);
            TakeOut(member);
        }
        return true;
    }
    // Ordinary case, for example three members: the endpoint is removed, two remain, DoConnect
    // rejoins them, and the leg stays.
    DoRemove(endpoint);
    TakeOut(endpoint);
    if (m_members.size() < 2)
        return true;
    DoConnect();
    return false;
}

bool Connect64::HasOtherFlaggedMember(const Route64* endpoint) const {
    return std::any_of(m_members.begin(), m_members.end(), [endpoint](const Route64* member) {
        return member != endpoint && (member->IsFlagA() || member->IsFlagB());
    });
}

void Connect64::TakeOut(Route64* endpoint) {
    // The link is cleared only if it points here, so a link to another leg is left alone.
    std::erase(m_members, endpoint);
    if (GetLegOf(endpoint) == this)
        SetLegOf(endpoint, nullptr);
}

void Connect64::Delete() {
    std::vector<Route64*> remaining;
    {
        std::lock_guard lock(m_lock);
        remaining = m_members;
    }
    // Each member is taken out under the lock, but DoRemove runs without it. After the final
    // delete, callers must not touch this leg.
    for (Route64* member : remaining) {
        {
            std::lock_guard lock(m_lock);
            TakeOut(member);
        }
        DoRemove(member);
    }
    delete this;
}

void Connect64::TransferTo(Route64* from, Route64* to) {
    TRACE_INFO("Problem! Connect64::TransferTo called!\n");
    Connect64* target = GetLegOf(to);
    // If to has no leg, it joins this one and from leaves. If to is already in this leg, nothing
    // changes.
    if (target == nullptr) {
        Attach(to);
        Remove(from);
        return;
    }
    if (target == this)
        return;
    // Otherwise every member except from moves to the target leg, which then reconnects; this leg
    // is emptied, its link from from is cleared, and the leg deletes itself.
    std::vector<Route64*> moving;
    {
        std::lock_guard lock(m_lock);
        for (Route64* member : m_members) {
            if (member != from)
                moving.push_back(member);
        }
    }
    {
        std::lock_guard targetLock(target->m_lock);
        for (Route64* member : moving) {
            if (!target->IsMember(member))
                target->m_members.push_back(member);
            SetLegOf(member, target);
        }
        target->DoConnect();
    }
    {
        std::lock_guard lock(m_lock);
        m_members.clear();
        if (GetLegOf(from) == this)
            SetLegOf(from, nullptr);
    }
    delete this;
}

size_t Connect64::GetMemberCount() const {
    std::lock_guard lock(m_lock);
    return m_members.size();
}

// Returns a copy, so callers can walk the members without holding the lock.
std::vector<Route64*> Connect64::GetMembers() const {
    std::lock_guard lock(m_lock);
    return m_members;
}

bool Connect64::IsMember(const Route64* endpoint) const {
    std::lock_guard lock(m_lock);
    return std::find(m_members.begin(), m_members.end(), endpoint) != m_members.end();
}
