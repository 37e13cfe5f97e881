// CTickTimer: readings of the process clock's tick.
#include "foundation/TickTimer.h"

#include "platform/Clock.h"

uint32_t CTickTimer::Start() {
    m_running = 1;
    m_start = platform::GetTickCount();
    return m_start;
}

uint32_t CTickTimer::Elapsed() {
    if (m_running != 0)
        m_stop = platform::GetTickCount();
    return platform::TickDiff(m_stop, m_start);
}
