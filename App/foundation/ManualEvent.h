// A manual-reset event: once set it releases every waiter until it is reset.
// Message pumps use it as their exit event.
//
// Threading: any thread may Set, Reset and Wait; the owner destroys it only
// when no thread waits on it.
#pragma once

#include <cstdint>

#include "platform/Event.h"

class CManualEvent {
public:
    explicit CManualEvent(bool initiallySet);
    virtual ~CManualEvent() = default;
    CManualEvent(const CManualEvent&) = delete;
    CManualEvent& operator=(const CManualEvent&) = delete;

    // True on success (creation cannot fail, so always).
    bool Set();
    bool Reset();
    // platform::kWaitObject0 when set, platform::kWaitTimeout after
    // `timeoutMs`; waits without end by default.
    uint32_t Wait(uint32_t timeoutMs = platform::kInfinite);

private:
    platform::Event m_event;
};
