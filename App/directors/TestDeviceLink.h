// CTestDeviceLink: the datagram link on which test director devices mirror their calls to an
// outside test program. It sends only to 127.0.0.1, on the port of the "TestDevicePort" setting
// (subkey "Directors" of the hub's settings key, 9110 by default), so that nothing a test device
// sends leaves the machine.
//
// Threading: one process-wide link; sends are serialised by its lock, which also guards the
// shared send buffer.
#pragma once

#include "foundation/CritSect.h"
#include "platform/Socket.h"

#include <cstdint>
#include <vector>

class CRegKey;
class CTaggedRecord;

inline constexpr char kDirectorsSubkey[] = "Directors";
inline constexpr char kTestDevicePortValue[] = "TestDevicePort";
inline constexpr uint16_t kDefaultTestDevicePort = 9110;

// The port of the setting below root (a key opened on the hub's settings key); the default when
// the value is missing, 0 or above 65535.
uint16_t ReadTestDevicePort(CRegKey& root);

class CTestDeviceLink {
public:
    CTestDeviceLink();
    ~CTestDeviceLink();
    CTestDeviceLink(const CTestDeviceLink&) = delete;
    CTestDeviceLink& operator=(const CTestDeviceLink&) = delete;

    // The link of the process, opened at first use on the port of the setting.
    static CTestDeviceLink& ProcessLink();

    // Opens the send socket towards 127.0.0.1 on the port, closing what was open; false when no
    // socket can be had.
    [[nodiscard]] bool Open(uint16_t port);
    void Close();
    // Serialises the record into the shared buffer and sends it: the bytes sent, or -1.
    int SendRecord(const CTaggedRecord& record);

private:
    CCritSect m_lock;
    platform::SocketHandle m_socket = platform::kInvalidSocket;  // guarded by m_lock
    platform::SockAddrIn m_destination;                          // guarded by m_lock
    std::vector<uint8_t> m_buffer;                               // guarded by m_lock
    bool m_bStarted = false;
};
