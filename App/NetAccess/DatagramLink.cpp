// The remote simulated lines' datagram link.
#include "NetAccess/DatagramLink.h"

// m_bStarted records whether the socket library started, so the destructor cleans up only a start
// that succeeded.
CDatagramLink::CDatagramLink() { m_bStarted = platform::SocketsStartup(0x0101) == 0; }

CDatagramLink::~CDatagramLink() {
    Close();
    if (m_bStarted)
        platform::SocketsCleanup();
}

bool CDatagramLink::OpenSend(std::uint32_t address, std::uint16_t port) {
    // Reopening closes the previous send socket first, so repeated OpenSend calls keep only one
    // open.
    if (m_send != platform::kInvalidSocket)
        platform::CloseSocket(m_send);
    m_send = platform::OpenSocket(platform::SocketKind::Datagram);
    m_destination = platform::MakeSockAddrIn(address, port);
    return m_send != platform::kInvalidSocket;
}

int CDatagramLink::Send(const std::uint8_t* bytes, std::size_t length) {
    if (m_send == platform::kInvalidSocket)
        return -1;
    return platform::SendDatagram(m_send, m_destination, bytes, length);
}

int CDatagramLink::SendRecord(const CTaggedRecord& record) {
    // The buffer is sized by GetWireSize and then cut to what Serialize wrote. A zero length
    // leaves it empty and returns -1 without sending.
    m_buffer.assign(record.GetWireSize(), 0);
    const std::size_t length = record.Serialize(m_buffer.data(), m_buffer.size());
    m_buffer.resize(length);
    if (length == 0)
        return -1;
    return Send(m_buffer.data(), m_buffer.size());
}

void CDatagramLink::Close() {
    if (m_receive != platform::kInvalidSocket)
        platform::CloseSocket(m_receive);
    if (m_send != platform::kInvalidSocket)
        platform::CloseSocket(m_send);
    // The handles are reset so that a later Close or the destructor does not close them again.
    m_receive = platform::kInvalidSocket;
    m_send = platform::kInvalidSocket;
}
