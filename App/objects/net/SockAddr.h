// CSockAddr: the IPv4 socket address of the TCP side (the console and AP
// connections).
//
// Threading: an address object is used by one thread at a time.
#pragma once

#include <cstdint>

#include "objects/net/SocketLibrary.h"
#include "platform/Socket.h"

class CSockAddr {
public:
    // The room FormatDotted needs: "255.255.255.255" and its NUL.
    static constexpr int kDottedSize = static_cast<int>(platform::kDottedAddressSize);

    CSockAddr() = default;

    // Address and port in host order.
    [[nodiscard]] uint32_t GetAddress() const { return platform::NetToHost32(m_addr.address); }
    [[nodiscard]] uint16_t GetPort() const { return platform::NetToHost16(m_addr.port); }
    [[nodiscard]] const platform::SockAddrIn& GetSockAddr() const { return m_addr; }
    [[nodiscard]] platform::SockAddrIn& GetSockAddr() { return m_addr; }

    // Any local address with the port.
    void SetAny(uint16_t port) { Set(0, port); }
    void Set(uint32_t address, uint16_t port);
    // Reads "host[:port]" as CInetAddr::Parse does, except that "localhost"
    // is the loopback address 127.0.0.1. 0 or -1.
    [[nodiscard]] int Parse(const char* text, uint16_t defaultPort);
    // Writes the dotted text of the address into kDottedSize bytes.
    void FormatDotted(char* buffer) const;

private:
    CSocketLibraryUse m_library{SocketLibraryUser::TcpSide};
    platform::SockAddrIn m_addr;
};
