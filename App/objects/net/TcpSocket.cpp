// CTcpSocket and CTcpListenSocket: the TCP stream sockets.
#include "objects/net/TcpSocket.h"

#include "objects/net/StreamLoops.h"

namespace {

// Keeps one TCP stream handle per object. Connect and Listen close the old socket and open a new
// one. Accept on a listening socket passes the new handle to another object through Attach. The
// blocking flag is stored, so a SetBlocking before Connect applies to the socket that Connect
// opens. Shutdown keeps the handle so that a blocked thread wakes; Close then drops it.
constexpr int kLingerSeconds = 1;

}  // namespace

CTcpSocket::~CTcpSocket() { Close(); }

int CTcpSocket::Connect(const char* host, uint16_t port) {
    CSockAddr address;
    // The address is resolved before the old socket is closed, so a bad host leaves the current
    // connection open.
    if (address.Parse(host, port) != 0)
        return -1;
    Close();
    m_hSocket = platform::OpenSocket(platform::SocketKind::Stream);
    if (!IsOpen())
        return -2;
    if (platform::SetBlocking(m_hSocket, m_bBlocking) != 0 ||
        platform::ConnectSocket(m_hSocket, address.GetSockAddr()) != 0)
        return -2;
    return 0;
}

int CTcpSocket::Listen(const CSockAddr& address) {
    Close();
    m_hSocket = platform::OpenSocket(platform::SocketKind::Stream);
    if (!IsOpen())
        return -1;
    // Any step in this chain that fails closes the socket, so a failed Listen leaves no socket
    // open.
    if (platform::SetLinger(m_hSocket, false, kLingerSeconds) != 0 || platform::SetReuseAddress(m_hSocket, true) != 0 ||
        platform::BindSocket(m_hSocket, address.GetSockAddr()) != 0 ||
        platform::ListenSocket(m_hSocket, kListenBacklog) != 0) {
        Close();
        return -1;
    }
    return 0;
}

int CTcpSocket::Accept(platform::SocketHandle* accepted, CSockAddr* peer) {
    if (accepted == nullptr || !IsOpen())
        return -1;
    platform::SockAddrIn address;
    *accepted = platform::AcceptSocket(m_hSocket, &address);
    if (*accepted == platform::kInvalidSocket)
        return -1;
    if (peer != nullptr)
        peer->GetSockAddr() = address;
    return 0;
}

int CTcpSocket::Receive(void* buffer, int length) { return ReceiveAll(m_hSocket, buffer, length); }

int CTcpSocket::Send(const void* bytes, int length) { return SendAll(m_hSocket, bytes, length); }

int CTcpSocket::WaitForRead(int milliseconds) {
    // A negative time becomes 0, a poll that returns at once, not an unlimited wait.
    return platform::WaitReadable(m_hSocket, milliseconds < 0 ? 0 : milliseconds);
}

int CTcpSocket::BytesAvailable() { return IsOpen() ? platform::BytesAvailable(m_hSocket) : -1; }

int CTcpSocket::SetBlocking(bool blocking) {
    m_bBlocking = blocking;
    // Without a socket, only the flag is stored and 0 is returned; Connect applies the flag later.
    return IsOpen() ? platform::SetBlocking(m_hSocket, blocking) : 0;
}

int CTcpSocket::Close() {
    if (!IsOpen())
        return 0;
    const int result = platform::CloseSocket(m_hSocket);
    m_hSocket = platform::kInvalidSocket;
    return result;
}

// All results are ignored: the connection is closed whether or not the refusal got out in time.
void CTcpSocket::SendRefusalAndClose(const void* bytes, int length, int timeoutMs) {
    (void)platform::SetSendTimeout(m_hSocket, timeoutMs);
    (void)Send(bytes, length);
    (void)ShutdownAndClose();
}

int CTcpSocket::ShutdownAndClose() {
    Shutdown();
    return Close();
}

int CTcpSocket::Shutdown() {
    if (!IsOpen())
        return 0;
    return platform::ShutdownSocket(m_hSocket, platform::ShutdownDirection::Both);
}

void CTcpSocket::Attach(platform::SocketHandle socket) {
    Close();
    m_hSocket = socket;
}

int CTcpListenSocket::Accept(CTcpSocket* stream, CSockAddr* peer) {
    if (stream == nullptr)
        return -1;
    platform::SocketHandle accepted = platform::kInvalidSocket;
    // The base Accept fills the handle; Attach closes whatever the stream held before it takes the
    // new one.
    if (CTcpSocket::Accept(&accepted, peer) != 0)
        return -1;
    stream->Attach(accepted);
    return 0;
}
