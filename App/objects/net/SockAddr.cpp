// CSockAddr: the IPv4 socket address of the TCP side.
#include "objects/net/SockAddr.h"

#include "objects/net/AddressText.h"

// Sets and parses the TCP side's socket address as the datagram side does, except that "localhost"
// becomes the loopback address. A failed parse leaves the stored address unchanged.
void CSockAddr::Set(uint32_t address, uint16_t port) { m_addr = platform::MakeSockAddrIn(address, port); }

int CSockAddr::Parse(const char* text, uint16_t defaultPort) {
    uint32_t address = 0;
    uint16_t port = 0;
    if (ParseAddressText(text, defaultPort, LoopbackMeaning::LoopbackAddress, &address, &port) != 0)
        return -1;
    Set(address, port);
    return 0;
}

void CSockAddr::FormatDotted(char* buffer) const { platform::FormatDottedAddress(GetAddress(), buffer); }
