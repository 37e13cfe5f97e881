// HistoryStrings: the ring's writes and look-backs.
#include "foundation/HistoryStrings.h"

#include "foundation/Trace.h"

// Keeps the most recent capacity strings in a ring: Add writes at m_nNext and advances it, and Get
// counts back from it.
HistoryStrings::HistoryStrings(uint32_t capacity)
    : m_pSlots(capacity > 0 ? std::make_unique<CRefString[]>(capacity) : nullptr), m_nCapacity(capacity) {
    TRACE_ASSERT(capacity > 0);
}

HistoryStrings::~HistoryStrings() = default;

void HistoryStrings::Add(const char* text) {
    if (m_nCapacity == 0)
        return;
    m_pSlots[m_nNext] = text;
    m_nNext = (m_nNext + 1) % m_nCapacity;
}

const char* HistoryStrings::Get(uint32_t i) const {
    if (m_nCapacity == 0)
        return "";
    // With capacity 4 and m_nNext 1, Get(1) gives (1+4-1)%4 = slot 0 and Get(4) gives slot 1; the
    // i % capacity step keeps the sum from going negative.
    const uint64_t slot = (uint64_t{m_nNext} + m_nCapacity - i % m_nCapacity) % m_nCapacity;
    return m_pSlots[slot];
}
