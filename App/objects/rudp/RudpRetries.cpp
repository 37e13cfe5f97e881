// Retry tables of acknowledged R/UDP sends.
#include "objects/rudp/RudpRetries.h"

#include <cstdint>

namespace {

// Growth factors are saturated here, long after unit has become 0, so that the
// arithmetic below never overflows 64 bits.
constexpr uint64_t kGrowthCeiling = uint64_t{1} << 62;

// Multiplies by growthPercent / 100, or returns the ceiling once previous * growthPercent would
// pass 2^62; the caller only comes here with growthPercent above 100, so the division is never by
// zero.
uint64_t NextGrowth(uint64_t previous, uint32_t growthPercent) {
    if (previous > kGrowthCeiling / growthPercent)
        return kGrowthCeiling;
    return previous * growthPercent / 100;
}

void FillLinear(uint32_t* table, uint32_t count, uint32_t totalMs) {
    // Example: count 3, totalMs 1000 gives each 333 and entries 333, 333, 334; (count - 1) * each
    // never exceeds totalMs, so the last entry cannot wrap.
    const uint32_t each = totalMs / count;
    for (uint32_t i = 0; i + 1 < count; ++i)
        table[i] = each;
    table[count - 1] = totalMs - (count - 1) * each;
}

void FillExponential(uint32_t* table, uint32_t count, uint32_t totalMs, uint32_t growthPercent) {
    uint64_t growthAtCount = 100;
    // Leaves growthAtCount at p(count): growth 200, count 3 gives 200, 400, 800.
    for (uint32_t k = 1; k <= count; ++k)
        growthAtCount = k == 1 ? growthPercent : NextGrowth(growthAtCount, growthPercent);
    // With totalMs 1000, growth 200 and count 3: unit = 1000 * 100 / 800 = 125, so the entries are
    // 125, 250, and the last takes 625.
    const uint64_t unit = uint64_t{totalMs} * (growthPercent - 100) / growthAtCount;

    uint64_t growth = 100;
    uint64_t used = 0;
    for (uint32_t i = 0; i + 1 < count; ++i) {
        table[i] = static_cast<uint32_t>(growth * unit / 100);
        used += table[i];
        growth = i == 0 ? growthPercent : NextGrowth(growth, growthPercent);
    }
    table[count - 1] = used < totalMs ? static_cast<uint32_t>(totalMs - used) : 0;
}

}  // namespace

bool FillRudpRetryTable(uint32_t* table, uint32_t count, uint32_t totalMs, bool exponential, uint32_t growthPercent) {
    // Refused here so that FillLinear never divides by zero; a growth of 100 or less would make
    // unit zero or wrap growthPercent - 100.
    if (count == 0)
        return false;
    if (!exponential) {
        FillLinear(table, count, totalMs);
        return true;
    }
    if (growthPercent <= 100)
        return false;
    FillExponential(table, count, totalMs, growthPercent);
    return true;
}
