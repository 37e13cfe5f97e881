// CDottedHostId: a host id written as a dotted quad ("10.77.0.1" for 0x0A4D0001), the form in
// which trace lines name hosts.
#pragma once

#include "objects/net/InetAddr.h"

#include <cstdint>

class CDottedHostId {
public:
    explicit CDottedHostId(uint32_t hostId) { CInetAddr(hostId, 0).FormatDotted(m_text); }

    const char* Text() const { return m_text; }

private:
    char m_text[CInetAddr::kDottedSize];
};
