// The manual-reset event.
#include "foundation/ManualEvent.h"

CManualEvent::CManualEvent(bool initiallySet) : m_event(platform::EventReset::kManual, initiallySet) {}

// Set and Reset pass the call on to platform::Event and answer true.
bool CManualEvent::Set() {
    m_event.Set();
    return true;
}

bool CManualEvent::Reset() {
    m_event.Reset();
    return true;
}

// The platform wait result is returned unchanged.
uint32_t CManualEvent::Wait(uint32_t timeoutMs) { return m_event.Wait(timeoutMs); }
