// InetSocket: one IPv4 socket of the datagram side (R/UDP endpoints and the
// host advertisements), a thin class over the platform socket layer.
//
// Threading: a socket object is used by one thread at a time, except that
// Shutdown may be called from any thread to wake the one waiting on it.
// The destructor shuts the socket down and closes it.
#pragma once

#include <cstdint>

#include "objects/net/InetAddr.h"
#include "objects/net/SocketLibrary.h"
#include "platform/Socket.h"

class InetSocket {
public:
    InetSocket() = default;
    virtual ~InetSocket();
    InetSocket(const InetSocket&) = delete;
    InetSocket& operator=(const InetSocket&) = delete;

    // A new stream or datagram socket of the IPv4 family (a socket held
    // before is closed). 0 or -1.
    [[nodiscard]] int Create(bool stream);
    // Binds to Parse(host, port), or to any local address with the port when
    // host is null, with address reuse on for a named port. Port 0 binds
    // without reuse: the system would otherwise hand out a port that another
    // reusing socket holds, and the two would share its datagrams. A failed
    // bind shuts the socket down and closes it. 0 or -1.
    [[nodiscard]] int Bind(uint16_t port, const char* host);

    // One datagram: the platform's result; -1 without an address object.
    [[nodiscard]] int SendTo(const CInetAddr* address, const void* bytes, int length);
    // One datagram and its source: the platform's result (a datagram longer
    // than length is refused); -1 without an address object.
    [[nodiscard]] int ReceiveFrom(CInetAddr* address, void* buffer, int length);
    // As ReceiveFrom, but only a datagram that waits already: without one, -1 at once with the
    // platform's kErrWouldBlock.
    [[nodiscard]] int ReceiveWaitingFrom(CInetAddr* address, void* buffer, int length);
    // Stream loops: until all length bytes went out or came in, the peer
    // closed, or a call failed (see CTcpSocket).
    [[nodiscard]] int Send(const void* bytes, int length);
    [[nodiscard]] int Receive(void* buffer, int length);

    // >0 ready, 0 time-out, <0 error; -1 ms waits without limit.
    [[nodiscard]] int WaitForRead(int milliseconds);
    [[nodiscard]] int WaitForWrite(int milliseconds);
    // Bytes readable at once, or -1 on failure or without a socket.
    [[nodiscard]] int BytesAvailable();
    // The platform's result; -1 without a socket.
    int SetBlocking(bool blocking);
    // A blocking receive that receives nothing for this long fails with the platform's
    // kErrWouldBlock; 0 waits without end. The platform's result; -1 without a socket.
    [[nodiscard]] int SetReceiveTimeout(int milliseconds);

    // Buffer sizes: the size or -1 (get), 0 or -1 (set).
    [[nodiscard]] int GetReceiveBufferSize();
    [[nodiscard]] int GetSendBufferSize();
    int SetReceiveBufferSize(int size);
    int SetSendBufferSize(int size);
    // Permission to send to broadcast addresses. 0 or -1.
    int SetBroadcast(bool on);
    // Multicast at the IP level; addresses in host order. 0 or -1.
    [[nodiscard]] int SetMulticastInterface(uint32_t interfaceAddress);
    [[nodiscard]] int SetMulticastTimeToLive(int hops);
    [[nodiscard]] int JoinMulticastGroup(uint32_t group, uint32_t interfaceAddress);
    [[nodiscard]] int LeaveMulticastGroup(uint32_t group, uint32_t interfaceAddress);

    // Closes the socket; 0 when there was none.
    int Close();
    // Shuts both directions down, then closes.
    int ShutdownAndClose();
    // Shuts both directions down and keeps the handle, so that a thread
    // waiting on the socket wakes up; Close follows once it has left.
    int Shutdown();

    [[nodiscard]] platform::SocketHandle GetHandle() const { return m_hSocket; }
    // The local port the socket is bound to; 0 when it is not bound or has no socket.
    [[nodiscard]] uint16_t GetLocalPort() const;
    [[nodiscard]] bool IsOpen() const { return m_hSocket != platform::kInvalidSocket; }

private:
    CSocketLibraryUse m_library{SocketLibraryUser::DatagramSide};
    platform::SocketHandle m_hSocket = platform::kInvalidSocket;
};
