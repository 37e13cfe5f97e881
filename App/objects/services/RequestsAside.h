// CRequestsAside: the requests a service keeps aside while their sending hubs are learned, in a
// place bounded overall and per hub; when it is full, the oldest request (of the hub, or of all)
// gives way. Each request may wait at most kWaitMs, about as long as its requester waits for the
// reply: later, no answer would reach it.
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

class CMessage;

class CRequestsAside {
public:
    static constexpr size_t kMaxRequests = 64;
    static constexpr size_t kMaxPerHost = 4;
    static constexpr uint32_t kWaitMs = 1000;

    // What the judge of a waiting request did with it.
    enum class Outcome { Keep, Done };
    using Judge = std::function<Outcome(CMessage& request, uint32_t hostId, bool expired)>;

    CRequestsAside();
    ~CRequestsAside();
    CRequestsAside(const CRequestsAside&) = delete;
    CRequestsAside& operator=(const CRequestsAside&) = delete;

    // Keeps a copy of the host's request (reply header, kind and delivery flag with it). When the
    // host's share or the whole place is full, the oldest request in the way is taken out and
    // returned, for the caller to refuse; null when none gave way.
    [[nodiscard]] std::unique_ptr<CMessage> Add(uint32_t hostId, const CMessage& request);
    // Whether a request of the host waits: a later one of that hub queues behind it.
    [[nodiscard]] bool Holds(uint32_t hostId) const;
    [[nodiscard]] bool IsEmpty() const { return m_requests.empty(); }
    // Hands every waiting request, oldest first, to the judge, telling it whether its wait has run
    // out; a request the judge is done with leaves the place.
    void Review(const Judge& judge);
    // Requests waiting now.
    [[nodiscard]] size_t GetCount() const { return m_nCount.load(std::memory_order_relaxed); }

private:
    struct Waiting {
        uint32_t hostId = 0;
        CTickTimer since;
        std::unique_ptr<CMessage> request;
    };

    [[nodiscard]] size_t CountOf(uint32_t hostId) const;
    // Takes out the request at the position.
    [[nodiscard]] std::unique_ptr<CMessage> TakeAt(std::deque<Waiting>::iterator at);
    void UpdateCount() { m_nCount.store(m_requests.size(), std::memory_order_relaxed); }

    std::deque<Waiting> m_requests;  // oldest first
    std::atomic<size_t> m_nCount{0};
};
