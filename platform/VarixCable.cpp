// VarixCable: frames and keep-alives between two simulated Varix devices.
#include "platform/VarixCable.h"

#include "platform/ThreadStart.h"
#include "platform/VarixDevice.h"

#include <chrono>

namespace platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

// This is the frame sink the unit calls with the cable as context; each frame leaves as one
// datagram to the far end.
void SendToUnitCable(void* context, const uint8_t* frame, uint32_t size) {
    static_cast<VarixCable*>(context)->Send(frame, size);
}

// Only address and port are compared; family and padding bytes are ignored.
bool SameEnd(const SockAddrIn& a, const SockAddrIn& b) { return a.address == b.address && a.port == b.port; }

}  // namespace

VarixCable::VarixCable(VarixUnit& unit, const VarixCableSettings& settings)
    : m_unit(unit), m_settings(settings), m_far(MakeSockAddrIn(settings.farAddress, settings.farPort)) {}

VarixCable::~VarixCable() { Stop(); }

bool VarixCable::Start() {
    if (SocketsStartup(0x0101) != 0)
        return false;
    // This is set before the socket is opened, so that Stop's cleanup ends this start even when
    // opening or binding fails.
    m_bStarted = true;
    m_socket = OpenSocket(SocketKind::Datagram);
    // Address 0 binds every interface on the configured local port.
    if (m_socket == kInvalidSocket || BindSocket(m_socket, MakeSockAddrIn(0, m_settings.localPort)) != 0) {
        Stop();
        return false;
    }
    m_unit.SetFrameSink(&SendToUnitCable, this);
    m_bStop.store(false);
    m_thread = StartThread([this] { Run(); });
    return true;
}

void VarixCable::Stop() {
    // The sink is removed first, so the unit no longer has this cable to send through while the
    // socket closes.
    m_unit.SetFrameSink(nullptr, nullptr);
    m_bStop.store(true);
    // The thread is joined before the socket closes because Run uses m_socket; it sees the stop
    // flag within one keep-alive interval plus a millisecond.
    if (m_thread.joinable())
        m_thread.join();
    if (m_socket != kInvalidSocket)
        CloseSocket(m_socket);
    m_socket = kInvalidSocket;
    if (m_bStarted)
        SocketsCleanup();
    m_bStarted = false;
}

void VarixCable::Send(const uint8_t* frame, uint32_t size) {
    if (m_socket != kInvalidSocket)
        static_cast<void>(SendDatagram(m_socket, m_far, frame, size));
}

void VarixCable::Run() {
    bool up = false;
    SteadyClock::time_point lastHeard = SteadyClock::now();
    SteadyClock::time_point nextKeepAlive = SteadyClock::now();
    while (!m_bStop.load()) {
        const SteadyClock::time_point now = SteadyClock::now();
        if (now >= nextKeepAlive) {
            // An empty datagram is the keep-alive; ReceiveOne takes an empty datagram from the far
            // end as hearing from it, without delivering a frame.
            static_cast<void>(SendDatagram(m_socket, m_far, nullptr, 0));
            nextKeepAlive = now + std::chrono::milliseconds(kKeepAliveMs);
        }
        // Link down is reported once, and only after the link was up, when the far end has been
        // silent longer than kSilenceMs.
        if (up && now - lastHeard > std::chrono::milliseconds(kSilenceMs)) {
            up = false;
            m_unit.DeliverLinkEvent(kVarixReadLinkDown);
        }
        // This is the time left until the next keep-alive, cut to whole milliseconds; the added 1
        // turns, for example, 0.4 ms (cut to 0) into a 1 ms wait instead of an immediate return.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextKeepAlive - now).count();
        // A time-out, an error or a refused datagram leaves lastHeard and the link state
        // unchanged.
        if (WaitReadable(m_socket, static_cast<int>(wait) + 1) != 1 || !ReceiveOne())
            continue;
        lastHeard = SteadyClock::now();
        if (!up) {
            up = true;
            m_unit.DeliverLinkEvent(kVarixReadLinkUp);
        }
    }
}

bool VarixCable::ReceiveOne() {
    // The buffer has one byte more than the largest frame: a datagram of that size is received and
    // then refused by the size check, and longer ones fail in ReceiveDatagram.
    uint8_t buffer[kVarixMaxFrame + 1];
    SockAddrIn from;
    const int received = ReceiveDatagram(m_socket, &from, buffer, sizeof buffer);
    // Datagrams from any other source do not count as hearing from the far end.
    if (received < 0 || !SameEnd(from, m_far) || received > static_cast<int>(kVarixMaxFrame))
        return false;
    if (received > 0)
        static_cast<void>(m_unit.DeliverFrame(buffer, static_cast<uint32_t>(received)));
    return true;
}

}  // namespace platform
