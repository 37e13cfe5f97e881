// VarixCable: the HDLC cable between a simulated Varix device and the device of another hub,
// carried as UDP datagrams: one datagram per frame written by the hub, and an empty datagram
// every 200 ms to show that the far end is there. The first datagram from the far end reports
// link up on the device's read path (-2); one second without any reports link down (-3).
// Datagrams from any address but the far end's are dropped, and so is anything longer than a
// frame.
//
// Threading and lifetime: a unit starts its cable when its first handle opens and stops it when
// its last handle closes; Stop joins the cable's thread. The thread delivers into the unit; the
// hub's writes send from the writing thread.
#pragma once

#include "platform/Socket.h"
#include "platform/VarixSettings.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace platform {

class VarixUnit;

class VarixCable {
public:
    static constexpr int kKeepAliveMs = 200;
    static constexpr int kSilenceMs = 1000;

    VarixCable(VarixUnit& unit, const VarixCableSettings& settings);
    ~VarixCable();
    VarixCable(const VarixCable&) = delete;
    VarixCable& operator=(const VarixCable&) = delete;

    // Binds the local port and starts the thread; false when the port cannot be had.
    [[nodiscard]] bool Start();
    void Stop();

    // Sends one frame to the far end (the unit's frame sink).
    void Send(const uint8_t* frame, uint32_t size);

private:
    void Run();
    // Takes one datagram; true when it came from the far end and was a keep-alive or a frame.
    bool ReceiveOne();

    VarixUnit& m_unit;
    const VarixCableSettings m_settings;
    const SockAddrIn m_far;
    SocketHandle m_socket = kInvalidSocket;
    bool m_bStarted = false;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

}  // namespace platform
