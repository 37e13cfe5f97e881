// CTcpSocket: one TCP stream socket of the console and AP connections, and
// CTcpListenSocket, the listening socket that accepts them.
//
// Threading: a socket object is used by one thread at a time, except that a
// connection may be read by one thread while another writes it, and Shutdown
// may be called from any thread to wake a thread blocked on the socket
// (accept, receive or wait). The destructor closes the socket.
#pragma once

#include <cstdint>

#include "objects/net/SockAddr.h"
#include "objects/net/SocketLibrary.h"
#include "platform/Socket.h"

class CTcpSocket {
public:
    // The backlog of a listening socket.
    static constexpr int kListenBacklog = 5;

    CTcpSocket() = default;
    virtual ~CTcpSocket();
    CTcpSocket(const CTcpSocket&) = delete;
    CTcpSocket& operator=(const CTcpSocket&) = delete;

    // Connects to "host[:port]" (read by CSockAddr::Parse) after applying the
    // stored blocking flag. 0, -1 (address not resolved) or -2 (the
    // connection failed; a non-blocking socket also answers -2 while the
    // connection is still under way).
    [[nodiscard]] int Connect(const char* host, uint16_t port);
    // A listening socket on the address: linger off, address reuse on (a
    // restart may bind while old connections linger), backlog 5. 0 or -1.
    [[nodiscard]] int Listen(const CSockAddr& address);
    // One connection from the listening socket. 0 or -1.
    [[nodiscard]] int Accept(platform::SocketHandle* accepted, CSockAddr* peer);

    // Receives until length bytes are in: length, the bytes so far when the
    // peer closed (or a would-block error came after some bytes), or -1.
    [[nodiscard]] int Receive(void* buffer, int length);
    // Sends until all bytes are out: length, or -1 on an error or when the
    // send time-out, one deadline for the whole buffer, passed.
    [[nodiscard]] int Send(const void* bytes, int length);
    // >0 readable, 0 time-out, <0 error; the wait is always finite (a
    // negative time waits 0 ms).
    [[nodiscard]] int WaitForRead(int milliseconds);
    [[nodiscard]] int BytesAvailable();
    // Stores the flag and applies it when a socket exists. 0 or -1.
    int SetBlocking(bool blocking);
    // Closes the socket; 0 when there was none.
    int Close();
    // Shuts both directions down, then closes.
    int ShutdownAndClose();
    // Tells a connection that the server refuses it why: sends the bytes, with the time-out as
    // the deadline of the whole send, then shuts both directions down and closes.
    void SendRefusalAndClose(const void* bytes, int length, int timeoutMs);
    // Shuts both directions down and keeps the handle, waking a thread that
    // is blocked on the socket; Close follows once it has left.
    int Shutdown();

    // Takes over a connected socket (a socket held before is closed).
    void Attach(platform::SocketHandle socket);
    [[nodiscard]] platform::SocketHandle GetHandle() const { return m_hSocket; }
    [[nodiscard]] bool IsOpen() const { return m_hSocket != platform::kInvalidSocket; }

private:
    CSocketLibraryUse m_library{SocketLibraryUser::TcpSide};
    platform::SocketHandle m_hSocket = platform::kInvalidSocket;
    bool m_bBlocking = true;
};

class CTcpListenSocket : public CTcpSocket {
public:
    // Accepts one connection into the stream object's socket. Fails (-1) also
    // when the listening socket was shut down or closed.
    [[nodiscard]] int Accept(CTcpSocket* stream, CSockAddr* peer);
};
