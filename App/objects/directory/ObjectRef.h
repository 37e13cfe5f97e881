// Object references in messages: a network object named in a request or reply by the three
// 32-bit values {host id, object type, index}, and turned back into a handle on receipt.
//
// Threading: both operations take the directory lock for the registration or lookup only;
// callers must not hold it.
#pragma once

#include "objects/directory/HNetObj.h"

#include <cstdint>

class CMessage;

// Writes the object's reference under the tag: {-1, -1, -1} for an empty handle; this hub's
// host id for an object of this hub (which is registered first when it has no index yet); 0 for
// another hub's object, which names the object right when the message goes to its own hub.
// False, and no field, when the registration or the field fails.
[[nodiscard]] bool SetObjectRef(CMessage& message, uint32_t tag, const HHandleBase& object);

// The object a reference field names: an object of this hub for host id 0 (never a new proxy),
// otherwise the registered object of that host or a new proxy for it. Empty for a missing or
// malformed field and for the empty reference.
HNetObj GetObjectRef(const CMessage& message, uint32_t tag);
