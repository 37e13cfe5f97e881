// CRandom: the generator step, the mapping into the range and the seeding.
#include "foundation/Random.h"

#include <ctime>

CRandom::CRandom(uint32_t low, uint32_t high, uint32_t seed) : m_x(seed) {
    SetRange(low, high);
    for (uint32_t skipped = seed % 239; skipped > 0; --skipped)
        Next();
}

void CRandom::SetRange(uint32_t low, uint32_t high) {
    if (low < high) {
        m_low = low;
        m_high = high;
        return;
    }
    m_low = 0;
    m_high = m_modulus - 1;
}

uint32_t CRandom::Next() {
    // The step wraps in 32 bits; from any state below the modulus it cannot.
    m_x = (m_x * m_multiplier + m_increment) % m_modulus;
    // The mapping is widened so that ranges wider than 6015 values (the full
    // range among them) still land inside [low, high].
    const uint64_t span = uint64_t{m_high} - m_low + 1;
    return m_low + static_cast<uint32_t>(span * m_x / m_modulus);
}

uint32_t CRandom::Reseed() {
    const uint32_t previous = m_x;
    const auto ticks = static_cast<uint32_t>(std::clock());
    const auto seconds = static_cast<uint32_t>(std::time(nullptr));
    m_x = (m_x + ticks * seconds) % m_modulus;
    return previous;
}

uint32_t CRandom::SetState(uint32_t value) {
    const uint32_t previous = m_x;
    m_x = value;
    return previous;
}
