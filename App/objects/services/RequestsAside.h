// CRequestsAside: the requests a service keeps aside while their sending hubs are learned, in two
// places, each bounded overall and per hub: one for hubs being learned (their advertisements came
// from the request's address and their configuration is being fetched) and one for hubs not heard
// yet, which may still advertise. Requests of hubs not heard, however many and under however many
// host ids and addresses, never take a place of a hub being learned. When a place is full, the
// address whose requests hold most of it gives way, and of its hubs the one that holds most (its
// oldest request there); of addresses that hold equally many, the one whose request is oldest. So
// a sender that floods requests under however many host ids from its address pushes out only its
// own; senders on many addresses, one request each in turn, push out their own older requests as
// soon as the place is full, while fewer addresses than its places send; a hub that sends request
// after request pushes out only its own; and a hub being learned keeps its place while fewer hubs
// than places are learned at once (the updater bounds those). The place of hubs not heard is
// large (kMaxUnheard requests, kMaxUnheardBytes of them on the wire), so that a new hub's first
// request, which comes before its advertisement, waits there until that is read; from then on it
// no longer gives way to hubs not heard (it moves to the learning place when it would). Against
// more addresses than places, or a fresh address for every request (forged sources), it waits
// until then only the time the flood takes to fill the place: such a flood this place cannot
// tell from a new hub. Each request may wait at most kWaitMs, about as long as
// its requester waits for the reply: later, no answer would reach it. Adding a request costs a few
// tree steps, however full the places.
//
// Threading: owned and used by one service thread; GetCount may be read from any thread.
#pragma once

#include "foundation/TickTimer.h"
#include "objects/services/Holdings.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

class CMessage;

class CRequestsAside {
public:
    // The bounds of the places: requests in each, bytes on the wire of those of hubs not heard,
    // and requests of one hub in either.
    static constexpr size_t kMaxLearning = 64;
    static constexpr size_t kMaxUnheard = 1024;
    static constexpr size_t kMaxUnheardBytes = 256 * 1024;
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

    // The requests the place holds at most.
    [[nodiscard]] static constexpr size_t MaxRequestsIn(Place place) {
        return place == Place::Learning ? kMaxLearning : kMaxUnheard;
    }

    // Keeps a copy of the host's request (reply header, kind and delivery flag with it) in the
    // place; its address is the request's reply address. When the host's share of the place or
    // the place is full, a request gives way (see above) and is returned, for the caller to
    // refuse. A request of another hub about to give way in the place of hubs not heard is first
    // asked about: when its hub is being learned by now (its advertisement was read while it
    // waited), that hub's requests move to the learning place in their order (where a request may
    // give way in turn), which makes room.
    [[nodiscard]] Requests Add(uint32_t hostId, const CMessage& request, Place place, const IsLearning& isLearning);
    // Whether a request of the host waits: a later one of that hub queues behind it.
    [[nodiscard]] bool Holds(uint32_t hostId) const;
    [[nodiscard]] bool IsEmpty() const { return m_requests.empty(); }
    // Which waiting requests a review hands to its judge: all, or those of the learning place,
    // those whose hub also waits there (so that a hub's requests are judged together, in their
    // order) and those whose wait has run out.
    enum class Looking { AtAll, AtLearning };
    // Hands the waiting requests it looks at, oldest first, to the judge, telling it whether its
    // wait has run out; a request the judge is done with leaves the place.
    void Review(const Judge& judge, Looking looking = Looking::AtAll);
    // Requests waiting now, in both places.
    [[nodiscard]] size_t GetCount() const { return m_nCount.load(std::memory_order_relaxed); }
    // Requests waiting in the place.
    [[nodiscard]] size_t CountIn(Place place) const { return Of(place).hosts.GetTotal(); }

private:
    struct Waiting {
        uint32_t hostId = 0;
        uint32_t address = 0;
        Place place = Place::Unheard;
        size_t bytes = 0;
        CTickTimer since;
        std::unique_ptr<CMessage> request;
    };
    // What a place holds, by address, by host, and by host at each address.
    struct Holders {
        size_t bytes = 0;
        CHoldings addresses;
        CHoldings hosts;
        std::unordered_map<uint32_t, CHoldings> hostsAt;
    };
    using Iterator = std::map<uint64_t, Waiting>::iterator;

    [[nodiscard]] Holders& Of(Place place) { return m_places[place == Place::Learning ? 0 : 1]; }
    [[nodiscard]] const Holders& Of(Place place) const { return m_places[place == Place::Learning ? 0 : 1]; }
    // Takes out what must give way for a new request of the host, of the size, in the place.
    void MakeRoom(uint32_t hostId, size_t bytes, Place place, const IsLearning& isLearning, Requests& gaveWay);
    // The request that gives way to a new one of the host in the place; end() when none need.
    [[nodiscard]] Iterator GivingWay(uint32_t hostId, size_t bytes, Place place);
    // Whether the place has room for a request of the size besides what it holds.
    [[nodiscard]] bool HasRoom(size_t bytes, Place place) const;
    // Moves the host's requests from the place of hubs not heard to the learning place.
    void MoveToLearning(uint32_t hostId, Requests& gaveWay);
    // Enters the waiting request in its place's holders, or takes it out of them.
    void Hold(uint64_t number, const Waiting& waiting);
    void Release(uint64_t number, const Waiting& waiting);
    // Takes out the request at the position.
    [[nodiscard]] std::unique_ptr<CMessage> TakeAt(Iterator at);
    void UpdateCount() { m_nCount.store(m_requests.size(), std::memory_order_relaxed); }

    std::map<uint64_t, Waiting> m_requests;  // by arrival number, oldest first
    uint64_t m_nArrivals = 0;
    Holders m_places[2];  // learning, not heard
    std::atomic<size_t> m_nCount{0};
};
