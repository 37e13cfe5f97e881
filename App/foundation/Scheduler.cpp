// CScheduler: the periodic call loop.
#include "foundation/Scheduler.h"

#include "foundation/Trace.h"

TRACE_MODULE_OF(trace_modules::kScheduler);

namespace {

constexpr uint32_t kStackSize = 8192;

}  // namespace

CScheduler::CScheduler(CMsgTarget* target, int32_t messageId, uint32_t periodMs)
    : CAppThread(kStackSize, 0, "CScheduler", 0), m_pTarget(target), m_nPeriodMs(periodMs) {
    m_message.Set(messageId, target);
}

CScheduler::~CScheduler() { Shutdown(); }

void CScheduler::Shutdown() {
    Stop(0);
    // Stop comes first so the loop, once woken, finds itself stopped; the manual-reset event is
    // never reset here, so later waits also return at once.
    m_wake.Set();
    Join();
}

uint32_t CScheduler::Driver() {
    // The remainder is dropped: 1100 ms gives 4 steps of 250 ms, and a period under 250 ms gives 0
    // steps, so the target is called with no sleep between calls.
    const uint32_t steps = m_nPeriodMs / kStepMs;
    while (m_bRun) {
        for (uint32_t step = 0; step < steps; ++step) {
            if (!m_bRun)
                return 0;
            m_wake.Wait(kStepMs);
        }
        m_pTarget->Dispatch(&m_message);
    }
    TRACE_INFO("Exiting CScheduler Thread!\n");
    return 0;
}
