// CInetAddr: the IPv4 socket address of the datagram side.
#include "objects/InetAddr.h"

#include "objects/AddressText.h"

// The caller passes host byte order. The stored fields are in network byte order.
void CInetAddr::Set(uint32_t address, uint16_t port) {
    m_addr.family = platform::kAddressFamilyInet;
    m_addr.address = platform::HostToNet32(address);
    m_addr.port = platform::HostToNet16(port);
}

int CInetAddr::SetOwnHostAddress(uint16_t port) {
    uint32_t address = 0;
    // If resolving fails, the method returns -1 and the stored address stays as it was.
    if (!ResolveOwnHostAddress(&address))
        return -1;
    Set(address, port);
    return 0;
}

int CInetAddr::Parse(const char* text, uint16_t defaultPort) {
    uint32_t address = 0;
    uint16_t port = 0;
    // Here loopback text means this host's own address, unlike CSockAddr, which keeps the loopback
    // address.
    if (ParseAddressText(text, defaultPort, LoopbackMeaning::OwnHostAddress, &address, &port) != 0)
        return -1;
    Set(address, port);
    return 0;
}

void CInetAddr::FormatDotted(char* buffer) const {
    const uint32_t address = GetAddress();
    // Shifts 24, 16, 8 and 0 give the octets with the top byte first. A dot follows every octet
    // but the last, and the buffer is then NUL-terminated.
    for (int shift = 24; shift >= 0; shift -= 8) {
        buffer = FormatOctet(static_cast<uint8_t>(address >> shift), buffer);
        if (shift > 0)
            *buffer++ = '.';
    }
    *buffer = '\0';
}
