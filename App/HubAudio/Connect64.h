// Connect64: a connection leg, the set of endpoints that hear each other through one switch
// (a Varix device for a local leg, a Quorral span for a remote leg).
//
// Threading: legs are created, changed and destroyed on the audio system thread only; the lock
// around the member list keeps a reader on another thread (a console listing) consistent.
// Lifetime: a leg is made by the first Connect of one of its endpoints and destroys itself when
// fewer than two members remain; Create and Remove may therefore delete the leg they were called
// on, and the caller must not touch it afterwards. A leg never owns its endpoints.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

class Route64;

class Connect64 {
public:
    Connect64();
    Connect64(const Connect64&) = delete;
    Connect64& operator=(const Connect64&) = delete;

    // The endpoint's link of this leg's kind (local or remote).
    virtual Connect64* GetLegOf(const Route64* endpoint) const = 0;
    virtual void SetLegOf(Route64* endpoint, Connect64* leg) const = 0;
    // Switches the members together; false when the switch refused.
    virtual bool DoConnect() = 0;
    // Undoes the endpoint's part of the switching.
    virtual void DoRemove(Route64* endpoint) = 0;
    virtual void AddPath(Route64* a, Route64* b) = 0;
    // Moves the leg from one endpoint to another.
    virtual void TransferTo(Route64* from, Route64* to);
    // The member that the endpoint hears: the first member, or the second when the first is the
    // endpoint; null when there is none or for a remote leg.
    virtual Route64* GetPartner(const Route64* endpoint) const;
    virtual ~Connect64();

    // Joins b to a in this leg (a new leg is empty); may delete this leg when b already has a leg
    // of this kind, which a then joins.
    void Create(Route64* a, Route64* b);
    // Takes the endpoint out; deletes the leg when too few members remain.
    void Remove(Route64* endpoint);

    size_t GetMemberCount() const;
    std::vector<Route64*> GetMembers() const;
    bool IsMember(const Route64* endpoint) const;

protected:
    // The member list; DoConnect and DoRemove of the derived legs read it under m_lock.
    std::vector<Route64*> m_members;
    mutable std::recursive_mutex m_lock;

private:
    void Attach(Route64* endpoint);
    // Takes the endpoint out of the list and clears its link.
    void TakeOut(Route64* endpoint);
    // Removes the endpoint under the lock; true when the leg must then be deleted.
    bool RemoveLocked(Route64* endpoint);
    bool HasOtherFlaggedMember(const Route64* endpoint) const;
    // Takes out what members remain (with their DoRemove) and destroys the leg.
    void Delete();
};
