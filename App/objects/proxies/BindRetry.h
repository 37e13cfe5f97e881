// CBindRetry: the binds of other hubs' objects that need the far hub's answer first (its numbers),
// asked off the application pump: the workers of a TAskAgain ask at once and then every period
// until the far hub answers or the object leaves the directory, and post each object whose hub
// answered to the pump, where only what came back is applied. A far hub that does not answer
// costs the pump nothing, another hub's binds nothing, and one worker one wait a period.
//
// Threading and lifetime: owned by a proxy helper. Add, Remove and GetWaitingCount may be called
// from any thread; the ask function runs on the asking workers (two hosts' asks at once), the
// apply function on the application pump (Dispatch). The destructor stops and joins the asking
// threads; the owner outlives the application pump, as it does for its own bind messages. What
// waits is bounded by the objects the directory holds: each object waits at most once.
#pragma once

#include "foundation/AskAgain.h"
#include "foundation/MessageTarget.h"
#include "objects/directory/HNetObj.h"

#include <cstddef>
#include <cstdint>
#include <functional>

class CBindRetry final : public CMsgTarget {
public:
    static constexpr uint32_t kPeriodMs = 1000;
    // Off the pump: asks the far hub what the object's bind needs; false when it did not answer.
    using AskFunction = std::function<bool(const HNetObj& object)>;
    // On the pump: binds the object with what its far hub answered.
    using ApplyFunction = std::function<void(const HNetObj& object)>;

    CBindRetry(AskFunction ask, ApplyFunction apply);

    // The object's far hub is asked at once, and again every period until it answers.
    void Add(const HNetObj& object) { m_asking.Add(object); }
    // The object no longer waits (it was unbound); an answer under way is dropped.
    void Remove(const HNetObj& object);
    // The objects whose far hub has not answered yet.
    size_t GetWaitingCount() const { return m_asking.GetWaitingCount(); }

    // On the pump: applies the bind of an object whose far hub answered.
    bool Dispatch(CAppMsg* message) override;

private:
    // On a worker: true when the far hub answered, or the object left the directory
    // (it waits no more).
    bool Ask(const HNetObj& object);
    // On a worker: posts the answered object to the pump.
    void PostAnswered(const HNetObj& object);

    const AskFunction m_ask;
    const ApplyFunction m_apply;
    TAskAgain<HNetObj> m_asking;
};
