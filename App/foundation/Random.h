// CRandom: a small linear congruential generator mapped into an inclusive
// range; with the same seed it draws the same values at every start.
#pragma once

#include <cstdint>

// Not shared between threads: each user keeps its own.
class CRandom {
public:
    static constexpr uint32_t kMultiplier = 4096;
    static constexpr uint32_t kIncrement = 150889;
    static constexpr uint32_t kModulus = 714025;

    // Seeds the state, sets the range and drops the first (seed mod 239) values.
    CRandom(uint32_t low, uint32_t high, uint32_t seed);

    // [low, high] when low < high; otherwise the full range [0, kModulus - 1].
    void SetRange(uint32_t low, uint32_t high);

    // Steps the state and maps it into the range.
    uint32_t Next();

    // Stirs the process and wall-clock times into the state; the previous state.
    uint32_t Reseed();

    // Replaces the state; the previous state.
    uint32_t SetState(uint32_t value);

private:
    uint32_t m_x;
    uint32_t m_multiplier = kMultiplier;
    uint32_t m_increment = kIncrement;
    uint32_t m_modulus = kModulus;
    uint32_t m_high = 0;
    uint32_t m_low = 0;
};
