// CDatagramLink: the UDP link that carries the remote simulated lines'
// records. A link is made with no sockets, so what it is handed never leaves
// the hub until OpenSend gives it a destination (the hub does so only for its
// test receiver's peer).
//
// Threading and lifetime: not locked; records are sent from the thread that
// calls the remote simulated line. Its owner (the hub's start-up) keeps it
// until the lines that send on it are gone.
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

    // Opens the send socket towards the IPv4 address and port (host order), so that the records
    // leave the hub; false when no socket can be had. Any earlier send socket is closed first.
    [[nodiscard]] bool OpenSend(std::uint32_t address, std::uint16_t port);
    // One datagram on the send socket to the destination: the socket
    // library's result (-1 while the link has no send socket).
    [[nodiscard]] int Send(const std::uint8_t* bytes, std::size_t length);
    // Serialises the record into the link's buffer and sends it.
    [[nodiscard]] int SendRecord(const CTaggedRecord& record);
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
