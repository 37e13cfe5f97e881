// InetSocket: one IPv4 socket of the datagram side.
#include "objects/net/InetSocket.h"

#include "foundation/Trace.h"
#include "objects/net/StreamLoops.h"

// Wraps one platform socket handle for the datagram side. Create opens the handle and Bind gives
// it a local address read by CInetAddr. The datagram, wait and option calls pass the handle on to
// the platform layer, and Send and Receive use the shared stream loops. Close puts the invalid
// handle back, so a later Close or Shutdown returns 0 without a platform call. The destructor
// shuts the socket down and then closes it.
TRACE_MODULE_OF(trace_modules::kInetSocket);

// Both steps return early when no socket is held, so destroying a socket that was never created,
// or was already closed, calls no platform function.
InetSocket::~InetSocket() { ShutdownAndClose(); }

int InetSocket::Create(bool stream) {
    // Closing first means a second Create replaces the old handle instead of leaving it open.
    Close();
    m_hSocket = platform::OpenSocket(stream ? platform::SocketKind::Stream : platform::SocketKind::Datagram);
    return IsOpen() ? 0 : -1;
}

int InetSocket::Bind(uint16_t port, const char* host) {
    if (!IsOpen())
        return -1;
    CInetAddr local;
    if (host == nullptr)
        local.SetAny(port);
    else if (local.Parse(host, port) != 0)
        return -1;
    // The order matters: reuse is set only for a nonzero port, and a failed option skips the bind.
    // Either failure drops the socket, so the caller must Create again before another Bind.
    if ((port != 0 && platform::SetReuseAddress(m_hSocket, true) != 0) ||
        platform::BindSocket(m_hSocket, *local.GetSockAddr()) != 0) {
        ShutdownAndClose();
        return -1;
    }
    return 0;
}

uint16_t InetSocket::GetLocalPort() const {
    platform::SockAddrIn local;
    // An unopened socket and a failed query both read as 0, the same as an unbound port, so 0 does
    // not tell these cases apart.
    if (!IsOpen() || platform::GetLocalAddress(m_hSocket, &local) != 0)
        return 0;
    return platform::NetToHost16(local.port);
}

int InetSocket::SendTo(const CInetAddr* address, const void* bytes, int length) {
    // A negative length is refused here, before the cast to size_t would turn -1 into a huge byte
    // count.
    if (address == nullptr || length < 0)
        return -1;
    return platform::SendDatagram(m_hSocket, *address->GetSockAddr(), bytes, static_cast<size_t>(length));
}

int InetSocket::ReceiveFrom(CInetAddr* address, void* buffer, int length) {
    if (address == nullptr || length < 0)
        return -1;
    // The platform writes the source into the address object's own structure, so after a
    // successful receive the object holds the sender.
    return platform::ReceiveDatagram(m_hSocket, address->GetSockAddr(), buffer, static_cast<size_t>(length));
}

int InetSocket::ReceiveWaitingFrom(CInetAddr* address, void* buffer, int length) {
    if (address == nullptr || length < 0)
        return -1;
    return platform::ReceiveWaitingDatagram(m_hSocket, address->GetSockAddr(), buffer, static_cast<size_t>(length));
}

int InetSocket::Send(const void* bytes, int length) { return SendAll(m_hSocket, bytes, length); }

int InetSocket::Receive(void* buffer, int length) { return ReceiveAll(m_hSocket, buffer, length); }

int InetSocket::WaitForRead(int milliseconds) { return platform::WaitReadable(m_hSocket, milliseconds); }

int InetSocket::WaitForWrite(int milliseconds) { return platform::WaitWritable(m_hSocket, milliseconds); }

int InetSocket::BytesAvailable() { return IsOpen() ? platform::BytesAvailable(m_hSocket) : -1; }

int InetSocket::SetBlocking(bool blocking) { return IsOpen() ? platform::SetBlocking(m_hSocket, blocking) : -1; }

int InetSocket::SetReceiveTimeout(int milliseconds) {
    return IsOpen() ? platform::SetReceiveTimeout(m_hSocket, milliseconds) : -1;
}

int InetSocket::GetReceiveBufferSize() { return platform::GetReceiveBufferSize(m_hSocket); }

int InetSocket::GetSendBufferSize() { return platform::GetSendBufferSize(m_hSocket); }

int InetSocket::SetReceiveBufferSize(int size) { return platform::SetReceiveBufferSize(m_hSocket, size); }

int InetSocket::SetSendBufferSize(int size) { return platform::SetSendBufferSize(m_hSocket, size); }

int InetSocket::SetBroadcast(bool on) { return platform::SetBroadcast(m_hSocket, on); }

int InetSocket::SetMulticastInterface(uint32_t interfaceAddress) {
    return platform::SetMulticastOption(m_hSocket, platform::MulticastOption::Interface, interfaceAddress);
}

int InetSocket::SetMulticastTimeToLive(int hops) {
    // A negative hop count is refused before the unsigned cast would turn it into a large value.
    if (hops < 0)
        return -1;
    return platform::SetMulticastOption(m_hSocket, platform::MulticastOption::TimeToLive, static_cast<uint32_t>(hops));
}

int InetSocket::JoinMulticastGroup(uint32_t group, uint32_t interfaceAddress) {
    return platform::SetMulticastOption(m_hSocket, platform::MulticastOption::JoinGroup, group, interfaceAddress);
}

int InetSocket::LeaveMulticastGroup(uint32_t group, uint32_t interfaceAddress) {
    return platform::SetMulticastOption(m_hSocket, platform::MulticastOption::LeaveGroup, group, interfaceAddress);
}

int InetSocket::Close() {
    if (!IsOpen())
        return 0;
    const int result = platform::CloseSocket(m_hSocket);
    // The handle is invalidated even when the close call fails, so the same handle is not closed a
    // second time.
    m_hSocket = platform::kInvalidSocket;
    return result;
}

int InetSocket::ShutdownAndClose() {
    // Shutdown's result is dropped; the caller sees only Close's result.
    Shutdown();
    return Close();
}

int InetSocket::Shutdown() {
    if (!IsOpen())
        return 0;
    return platform::ShutdownSocket(m_hSocket, platform::ShutdownDirection::Both);
}
