// HistoryStrings: a fixed ring of the most recently added strings (a console
// connection's command history).
#pragma once

#include "foundation/RefString.h"

#include <cstdint>
#include <memory>

// Used by one thread at a time (its console connection).
class HistoryStrings {
public:
    // A capacity of 0 is an assertion; such a ring stores nothing.
    explicit HistoryStrings(uint32_t capacity);
    virtual ~HistoryStrings();
    HistoryStrings(const HistoryStrings&) = delete;
    HistoryStrings& operator=(const HistoryStrings&) = delete;

    // Writes the text over the oldest slot.
    void Add(const char* text);

    // Get(1) is the most recently added text, Get(2) the one before it, and so
    // on; Get(0) and Get(capacity) give the oldest slot, which the next Add
    // overwrites (empty until the ring has been filled once). Never null.
    const char* Get(uint32_t i) const;

    uint32_t GetCapacity() const { return m_nCapacity; }

private:
    std::unique_ptr<CRefString[]> m_pSlots;
    uint32_t m_nCapacity;
    uint32_t m_nNext = 0;  // the slot the next Add writes
};
