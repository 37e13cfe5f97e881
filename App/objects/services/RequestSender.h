// IsKnownSender: whether a request to an object service comes from a hub this hub knows.
#pragma once

#include <cstdint>

class CGlobalObjDirectory;

// A request names its sending hub in "H_ID". It is accepted from a hub that the directory knows
// by advertisement (it has a name there) when the datagram came from one of the service
// addresses recorded for that hub, and from this hub's own id when it came from one of this
// machine's addresses. Call under the directory's lock.
bool IsKnownSender(const CGlobalObjDirectory& directory, uint32_t hostId, uint32_t sourceAddress);
