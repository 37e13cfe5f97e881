// CInetAddr: the IPv4 socket address of the datagram side.
#include "objects/net/InetAddr.h"

#include "objects/net/AddressText.h"

// Stores the datagram side's socket address. Each setter sends host-order values through Set into
// the platform's network-order structure. Parse reads "localhost" as this machine's own address.
void CInetAddr::Set(uint32_t address, uint16_t port) { m_addr = platform::MakeSockAddrIn(address, port); }

int CInetAddr::SetOwnHostAddress(uint16_t port) {
    uint32_t address = 0;
    if (!ResolveOwnHostAddress(&address))
        return -1;
    Set(address, port);
    return 0;
}

int CInetAddr::Parse(const char* text, uint16_t defaultPort) {
    uint32_t address = 0;
    uint16_t port = 0;
    // Failure returns before Set, so a text that does not parse leaves the stored address as it
    // was.
    if (ParseAddressText(text, defaultPort, LoopbackMeaning::OwnHostAddress, &address, &port) != 0)
        return -1;
    Set(address, port);
    return 0;
}

void CInetAddr::FormatDotted(char* buffer) const { platform::FormatDottedAddress(GetAddress(), buffer); }
