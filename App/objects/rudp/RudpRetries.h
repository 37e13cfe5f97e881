// Retry tables of acknowledged R/UDP sends: the time-out of each try, spread
// linearly or growing exponentially over a total time.
#pragma once

#include <cstdint>

// The table of an endpoint that sends without one of its own choosing: four
// tries over 1000 ms, linear (250 ms each).
inline constexpr uint32_t kRudpDefaultTries = 4;
inline constexpr uint32_t kRudpDefaultTotalMs = 1000;

// Fills count entries that add up to totalMs.
// Linear: every entry is totalMs / count, the last one takes the remainder.
// Exponential (growthPercent above 100): entry i grows as growth^i; with
// p(0) = 100, p(1) = growth, p(k) = p(k-1) * growth / 100, unit =
// totalMs * (growth - 100) / p(count), entry i = p(i) * unit / 100 and the last
// entry takes what is left (0 if rounding has used it all up).
// False for count 0, or an exponential table whose growth is 100 or less.
[[nodiscard]] bool FillRudpRetryTable(uint32_t* table, uint32_t count, uint32_t totalMs, bool exponential,
                                      uint32_t growthPercent);
