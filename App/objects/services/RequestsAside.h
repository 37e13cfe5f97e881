// CRequestsAside: the requests a service keeps aside while their sending hubs are learned, in two
// places, each bounded overall and per hub: one for hubs being learned (their advertisements came
// from the request's address and their configuration is being fetched) and one for hubs not heard
// yet, which may still advertise. Requests of hubs not heard, however many and under however many
// host ids, never take a place of a hub being learned. When a place is full, the address whose
// requests hold most of it gives way, and of its hubs the one that holds most (its oldest request
// there): a sender that floods requests under however many host ids from its address pushes out
// only its own, so a new hub at another address keeps its first request until its advertisement
// is read, however fast the flood; a hub that sends request after request pushes out only its own;
// and a hub being learned keeps its place while fewer hubs than places are learned at once (the
// updater bounds those). Each request may wait at most kWaitMs, about as long as its requester
// waits for the reply: later, no answer would reach it.
//
// Threading: owned and used by one service thread; GetCount may be read from any thread.
#pragma once

#include "foundation/TickTimer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class CMessage;

class CRequestsAside {
public:
    // The bounds of each place.
    static constexpr size_t kMaxRequests = 64;
    static constexpr size_t kMaxPerHost = 4;
    static constexpr uint32_t kWaitMs = 1000;

    // Where a request waits: its hub is being learned, or has not been heard yet.
    enum class Place { Learning, Unheard };
    // What the judge of a waiting request did with it.
    enum class Outcome { Keep, Done };
    using Judge = std::function<Outcome(CMessage& request, uint32_t hostId, bool expired)>;
    // Whether the hub of a request waiting as not heard is being learned (or known) by now.
    using IsLearning = std::function<bool(const CMessage& request, uint32_t hostId)>;
    using Requests = std::vector<std::unique_ptr<CMessage>>;

    CRequestsAside();
    ~CRequestsAside();
    CRequestsAside(const CRequestsAside&) = delete;
    CRequestsAside& operator=(const CRequestsAside&) = delete;

    // Keeps a copy of the host's request (reply header, kind and delivery flag with it) in the
    // place; its address is the request's reply address. When the host's share of the place or the place is full, a
    // request gives way (see above) and is returned, for the caller to refuse. A request of another hub about to give
    // way in the place of hubs not heard is first asked about: when its hub is being learned by
    // now (its advertisement was read while it waited), that hub's requests move to the learning
    // place in their order (where a request may give way in turn), which makes room.
    [[nodiscard]] Requests Add(uint32_t hostId, const CMessage& request, Place place, const IsLearning& isLearning);
    // Whether a request of the host waits: a later one of that hub queues behind it.
    [[nodiscard]] bool Holds(uint32_t hostId) const;
    [[nodiscard]] bool IsEmpty() const { return m_requests.empty(); }
    // Hands every waiting request, oldest first, to the judge, telling it whether its wait has run
    // out; a request the judge is done with leaves the place.
    void Review(const Judge& judge);
    // Requests waiting now, in both places.
    [[nodiscard]] size_t GetCount() const { return m_nCount.load(std::memory_order_relaxed); }
    // Requests waiting in the place.
    [[nodiscard]] size_t CountIn(Place place) const;

private:
    struct Waiting {
        uint32_t hostId = 0;
        uint32_t address = 0;
        Place place = Place::Unheard;
        CTickTimer since;
        std::unique_ptr<CMessage> request;
    };
    using Iterator = std::deque<Waiting>::iterator;

    // Takes out what must give way for a new request of the host in the place.
    void MakeRoom(uint32_t hostId, Place place, const IsLearning& isLearning, Requests& gaveWay);
    // The request that gives way to a new one of the host in the place; end() when none need.
    [[nodiscard]] Iterator GivingWay(uint32_t hostId, Place place);
    // The request that gives way in a full place: the oldest of the hub that holds most of what
    // the address holding most holds there.
    [[nodiscard]] Iterator OfHoldingMost(Place place);
    // Of the requests in the place that the filter takes, the key (address or hub) that holds
    // most; of equals, the one whose request there is oldest.
    template <class Key, class Filter>
    [[nodiscard]] uint32_t HoldingMost(Place place, Key key, Filter filter) const;
    // The host's oldest request in the place, or end().
    [[nodiscard]] Iterator OldestOf(uint32_t hostId, Place place);
    // Moves the host's requests from the place of hubs not heard to the learning place.
    void MoveToLearning(uint32_t hostId, Requests& gaveWay);
    // Takes out the request at the position.
    [[nodiscard]] std::unique_ptr<CMessage> TakeAt(Iterator at);
    void UpdateCount() { m_nCount.store(m_requests.size(), std::memory_order_relaxed); }

    std::deque<Waiting> m_requests;  // oldest first
    std::atomic<size_t> m_nCount{0};
};
