// The phone-line proxy counters.
#include "objects/interfaces/PhoneLineProxyCounters.h"

#include <atomic>

namespace {

// Relaxed order is enough because each counter stands alone and is only read as a diagnostic.
std::atomic<uint32_t> g_created{0};
std::atomic<uint32_t> g_released{0};

}  // namespace

void CountPhoneLineProxyCreated() { g_created.fetch_add(1, std::memory_order_relaxed); }

void CountPhoneLineProxyReleased() { g_released.fetch_add(1, std::memory_order_relaxed); }

// The two counters are loaded separately, so a pair read while proxies come and go may come from
// different moments.
uint32_t GetPhoneLineProxiesCreated() { return g_created.load(std::memory_order_relaxed); }

uint32_t GetPhoneLineProxiesReleased() { return g_released.load(std::memory_order_relaxed); }
