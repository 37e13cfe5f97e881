// IsOwnAddress: whether an IPv4 address belongs to this machine.
#pragma once

#include <cstdint>

// True for the loopback network and for every address this machine can bind a socket to. The
// answer for each address is remembered. Any thread may call it.
bool IsOwnAddress(uint32_t address);
