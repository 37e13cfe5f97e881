// Ports for the tests on 127.0.0.1: one that nothing is bound to right now, and one that is held
// but never answers.
#pragma once

#include "objects/net/InetAddr.h"
#include "objects/net/InetSocket.h"
#include "platform/Socket.h"

#include <cstdint>

namespace test_objects {

// Asks the system for an ephemeral port and lets it go again; 0 when none can be had.
inline uint16_t FreeUdpPort() {
    InetSocket socket;
    if (socket.Create(false) != 0 || socket.Bind(0, nullptr) != 0)
        return 0;
    return socket.GetLocalPort();
}

// A UDP port held for the object's life, without address reuse so that nobody else can bind it,
// and never read: datagrams sent to it are neither acknowledged nor answered.
class SilentPort {
public:
    SilentPort() {
        const CInetAddr any(0, 0);
        if (m_socket.Create(false) == 0 && platform::BindSocket(m_socket.GetHandle(), *any.GetSockAddr()) == 0)
            m_nPort = m_socket.GetLocalPort();
    }
    uint16_t Port() const { return m_nPort; }

private:
    InetSocket m_socket;
    uint16_t m_nPort = 0;
};

}  // namespace test_objects
