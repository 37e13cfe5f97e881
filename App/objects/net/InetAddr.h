// CInetAddr: the IPv4 socket address of the datagram side (R/UDP and the
// host advertisements).
//
// Threading: an address object is used by one thread at a time.
#pragma once

#include <cstdint>

#include "objects/net/SocketLibrary.h"
#include "platform/Socket.h"

class CInetAddr {
public:
    // The size of the socket address the socket calls take.
    static constexpr int kSockAddrLen = 16;
    // The room FormatDotted needs: "255.255.255.255" and its NUL.
    static constexpr int kDottedSize = static_cast<int>(platform::kDottedAddressSize);

    CInetAddr() = default;
    CInetAddr(uint32_t address, uint16_t port) { Set(address, port); }
    virtual ~CInetAddr() = default;

    // Address and port in host order.
    [[nodiscard]] uint32_t GetAddress() const { return platform::NetToHost32(m_addr.address); }
    [[nodiscard]] uint16_t GetPort() const { return platform::NetToHost16(m_addr.port); }
    [[nodiscard]] const platform::SockAddrIn* GetSockAddr() const { return &m_addr; }
    [[nodiscard]] platform::SockAddrIn* GetSockAddr() { return &m_addr; }
    [[nodiscard]] int GetSockAddrLen() const { return kSockAddrLen; }

    // Any local address (0.0.0.0) with the port.
    void SetAny(uint16_t port) { Set(0, port); }
    // Address and port from host-order values.
    void Set(uint32_t address, uint16_t port);
    // This machine's first address and the port. 0 or -1.
    [[nodiscard]] int SetOwnHostAddress(uint16_t port);
    // Reads "host[:port]": a dotted quad, "localhost" (this machine's first
    // address, not the loopback address) or a host name shorter than 80
    // characters; the port after ':' or defaultPort. Port 0 is refused.
    // 0 or -1; the address is unchanged on failure.
    [[nodiscard]] int Parse(const char* text, uint16_t defaultPort);
    // Writes the address as four dot-separated decimal numbers, first octet
    // first, into kDottedSize bytes.
    void FormatDotted(char* buffer) const;

    bool operator==(const CInetAddr& other) const {
        return m_addr.address == other.m_addr.address && m_addr.port == other.m_addr.port;
    }

private:
    CSocketLibraryUse m_library{SocketLibraryUser::AddressObject};
    platform::SockAddrIn m_addr;
};
