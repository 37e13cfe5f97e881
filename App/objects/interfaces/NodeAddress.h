// NodeAddress: the address {host id, device, channel} of a 64 kbit/s audio endpoint, and HostId.
#pragma once

#include <cstdint>

// A hub's host id as audio addresses carry it. kNone marks an address that names no host.
class HostId {
public:
    static constexpr uint32_t kNone = static_cast<uint32_t>(-1000);

    HostId(uint32_t id = kNone) : m_nId(id) {}

    uint32_t GetValue() const { return m_nId; }
    bool IsEqual(const HostId& other) const { return m_nId == other.m_nId; }

private:
    uint32_t m_nId;
};

// An endpoint address: device 0 to 72 for the registered audio devices, 253 and 254 for the
// special devices (254 is the local tone device), channel 0 to 29. A fresh address is invalid:
// host none, device -1, channel -1.
class NodeAddress {
public:
    static constexpr int32_t kNoDevice = -1;
    static constexpr int32_t kNoChannel = -1;
    static constexpr int32_t kLastDevice = 72;
    static constexpr int32_t kSpecialDevice = 253;
    static constexpr int32_t kLocalToneDevice = 254;
    static constexpr int32_t kLastChannel = 29;

    NodeAddress() = default;
    NodeAddress(const NodeAddress&) = default;
    NodeAddress& operator=(const NodeAddress&) = default;
    virtual ~NodeAddress() = default;

    // A copy of the address; endpoints that are addresses override it to give their own.
    virtual NodeAddress GetNodeAddress() const { return *this; }

    // Stores the address when device and channel are in range; otherwise stores the invalid
    // address and returns false.
    bool Set(HostId host, int32_t device, int32_t channel);

    HostId GetHost() const { return m_host; }
    int32_t GetDevice() const { return m_nDevice; }
    int32_t GetChannel() const { return m_nChannel; }

    // True when device and channel are both given.
    bool IsSet() const { return m_nDevice != kNoDevice && m_nChannel != kNoChannel; }

    // True when device, channel and host are those given (tested in that order).
    bool Matches(HostId host, int32_t device, int32_t channel) const;

private:
    void SetInvalid();

    HostId m_host;
    int32_t m_nDevice = kNoDevice;
    int32_t m_nChannel = kNoChannel;
};
