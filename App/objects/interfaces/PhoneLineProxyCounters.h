// The process-wide counters of phone-line proxies: how many the proxy handle created and how
// often it released one. Diagnostics for the console's "proxycount" command.
//
// Threading: the counters are atomic; any thread may count and read.
#pragma once

#include <cstdint>

void CountPhoneLineProxyCreated();
void CountPhoneLineProxyReleased();
uint32_t GetPhoneLineProxiesCreated();
uint32_t GetPhoneLineProxiesReleased();
