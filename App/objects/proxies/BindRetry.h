// CBindRetry: the binds of other hubs' objects that could not be done yet (the far hub did not
// answer: it may not have learned this hub yet), asked again every period on the application
// pump until they succeed or the object leaves the directory.
//
// Threading and lifetime: owned by a proxy helper. Add and Remove run on the application pump;
// the scheduler, started by the first Add, wakes on a thread of its own and only posts the
// waiting binds to the pump, where each is done again while its object is still the one the
// directory holds. The destructor stops and joins the scheduler; the owner outlives the
// application pump, as it does for its own bind messages. What waits is bounded by the objects
// the directory holds: each object waits at most once.
#pragma once

#include "foundation/MessageTarget.h"
#include "foundation/Scheduler.h"
#include "objects/directory/HNetObj.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CBindRetry final : public CMsgTarget {
public:
    static constexpr uint32_t kPeriodMs = 1000;
    // Does the bind on the pump; asks again itself (Add) when it could not.
    using BindFunction = std::function<void(const HNetObj& object)>;

    explicit CBindRetry(BindFunction bind) : m_bind(std::move(bind)) {}
    ~CBindRetry() override;
    CBindRetry(const CBindRetry&) = delete;
    CBindRetry& operator=(const CBindRetry&) = delete;

    // The object's bind is asked again after the period.
    void Add(const HNetObj& object);
    // The object no longer waits (it was unbound).
    void Remove(const HNetObj& object);
    size_t GetWaitingCount() const;

    // The scheduler's tick (on its thread) posts the waiting binds; a posted bind (on the pump)
    // is done again.
    bool Dispatch(CAppMsg* message) override;

private:
    void PostWaiting();
    void BindAgain(const HNetObj& object);

    const BindFunction m_bind;
    mutable std::mutex m_lock;
    std::vector<HNetObj> m_waiting;  // guarded by m_lock
    // Made and started on the pump by the first Add.
    std::unique_ptr<CScheduler> m_pScheduler;
};
