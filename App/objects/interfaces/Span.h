// Span: one channel of an inter-hub audio link as the remote connection manager hands it out.
#pragma once

#include "objects/interfaces/NodeAddress.h"

#include <cstdint>

// Both ends carry the same channel index; an empty span has reference 0 and two invalid ends.
struct Span {
    uint32_t m_nReference = 0;
    NodeAddress m_near;
    NodeAddress m_far;
    // Set on an empty span when the far manager did not answer (it may only be slow, and is asked
    // again); an empty span that it answered is a refusal.
    bool m_bUnanswered = false;
};
