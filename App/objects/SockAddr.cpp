// CSockAddr: the IPv4 socket address of the TCP side.
#include "objects/SockAddr.h"

#include <cstdio>

#include "objects/AddressText.h"

// Takes host byte order and stores network byte order, as CInetAddr::Set does.
void CSockAddr::Set(uint32_t address, uint16_t port) {
    m_addr.family = platform::kAddressFamilyInet;
    m_addr.address = platform::HostToNet32(address);
    m_addr.port = platform::HostToNet16(port);
}

int CSockAddr::Parse(const char* text, uint16_t defaultPort) {
    uint32_t address = 0;
    uint16_t port = 0;
    // Here loopback text keeps the loopback address, unlike CInetAddr, which uses this host's own
    // address.
    if (ParseAddressText(text, defaultPort, LoopbackMeaning::LoopbackAddress, &address, &port) != 0)
        return -1;
    Set(address, port);
    return 0;
}

void CSockAddr::FormatDotted(char* buffer) const {
    const uint32_t address = GetAddress();
    std::snprintf(buffer, kDottedSize, "%d.%d.%d.%d", static_cast<int>(address >> 24), static_cast<int>((address >> 16) & 0xFF),
                  static_cast<int>((address >> 8) & 0xFF), static_cast<int>(address & 0xFF));
}
