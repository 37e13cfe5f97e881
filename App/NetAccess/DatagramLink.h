// CDatagramLink: the UDP link that carries the remote simulated lines'
// records. The process-wide link (ProcessLink) is made at first use and no
// operation of the hub opens its sockets, so what it is handed never leaves
// the hub.
//
// Threading: not locked; records are sent from the thread that calls the
// remote simulated line.
#pragma once

#include "foundation/TaggedRecord.h"
#include "platform/Socket.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CDatagramLink {
public:
    // Starts the socket library; both sockets closed.
    CDatagramLink();
    // Closes both sockets and ends the socket library's start.
    ~CDatagramLink();
    CDatagramLink(const CDatagramLink&) = delete;
    CDatagramLink& operator=(const CDatagramLink&) = delete;

    static CDatagramLink& ProcessLink();

    // One datagram on the send socket to the destination: the socket
    // library's result (-1 while the link has no send socket).
    int Send(const std::uint8_t* bytes, std::size_t length);
    // Serialises the record into the link's buffer and sends it.
    int SendRecord(const CTaggedRecord& record);
    void Close();

    // The last record handed to SendRecord, as serialised.
    const std::vector<std::uint8_t>& GetLastRecord() const { return m_buffer; }

private:
    platform::SocketHandle m_receive = platform::kInvalidSocket;
    platform::SocketHandle m_send = platform::kInvalidSocket;
    platform::SockAddrIn m_destination;
    std::vector<std::uint8_t> m_buffer;
    bool m_bStarted = false;
};
