// CScheduler: a thread that calls one message target at a fixed period, on its own thread.
//
// Threading: the owner starts and stops it; the target's Dispatch runs on the scheduler's thread,
// concurrently with the target's own pump, so the target guards what it shares. Shutdown (also
// run by the destructor) stops the loop, wakes its sleep and joins the thread.
#pragma once

#include "foundation/AppThread.h"
#include "foundation/MessageTarget.h"
#include "platform/Event.h"

#include <cstdint>

class CScheduler : public CAppThread {
public:
    // The period is slept in steps of this length; a remainder is dropped.
    static constexpr uint32_t kStepMs = 250;

    // The message it sends has type 0, the given id and the target.
    CScheduler(CMsgTarget* target, int32_t messageId, uint32_t periodMs);
    ~CScheduler() override;

    // Stops the loop, wakes it and waits for the thread to end.
    void Shutdown();

protected:
    uint32_t Run() override { return Driver(); }
    // Sleeps the period in steps, checking the run flag before each, then calls the target.
    uint32_t Driver();

private:
    CMsgTarget* const m_pTarget;
    CAppMsg m_message{0};
    const uint32_t m_nPeriodMs;
    // Set to cut a sleep short when the scheduler stops.
    platform::Event m_wake{platform::EventReset::kManual, false};
};
