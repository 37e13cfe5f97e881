// CHostEndpoint: the IPv4 address and UDP port of a host's service, the
// destination of every R/UDP request and one-way message.
#pragma once

#include <cstdint>

class CHostEndpoint {
public:
    CHostEndpoint() = default;
    // Address and port in host order.
    CHostEndpoint(uint32_t address, uint16_t port) : m_nAddress(address), m_nPort(port) {}

    [[nodiscard]] uint32_t GetAddress() const { return m_nAddress; }
    void SetAddress(uint32_t address) { m_nAddress = address; }
    [[nodiscard]] uint16_t GetPort() const { return m_nPort; }
    void SetPort(uint16_t port) { m_nPort = port; }

    bool operator==(const CHostEndpoint& other) const = default;

private:
    uint32_t m_nAddress = 0;
    uint16_t m_nPort = 0;
};
