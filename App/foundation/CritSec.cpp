// The critical section with a held flag.
#include "foundation/CritSec.h"

CCritSec::~CCritSec() { Leave(); }

void CCritSec::Enter() {
    m_section.Enter();
    m_held.store(true);
}

void CCritSec::Leave() {
    if (!m_held.load() || !m_section.IsHeldByCurrentThread())
        return;
    m_held.store(false);
    m_section.Leave();
}
