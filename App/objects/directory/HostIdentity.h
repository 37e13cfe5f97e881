// This hub's identity: its host id and its computer name, process-wide.
//
// Threading: the host id is atomic; start-up sets it once before the services start, and any
// thread may read it. The computer name is read once, on first use.
#pragma once

#include <cstdint>

// This hub's host id: 1 when the program starts, replaced by start-up from the settings before
// the service-port registry is created. Other hubs know this hub by it.
uint32_t GetHostId();
void SetHostIdOfThisHub(uint32_t hostId);

// The computer name, or null when it cannot be read.
const char* GetLocalComputerName();
