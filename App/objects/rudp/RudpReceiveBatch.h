// CRudpReceiveBatch: the datagrams a service endpoint read from its socket in one call, kept until
// its thread has handed each on, and the acknowledgements they asked for, sent together in one
// call before any of them is delivered. A service that reads a flood of requests so pays one
// system call for many datagrams, not one for each and one more for each acknowledgement.
//
// Threading: belongs to its endpoint and is used by the endpoint's thread alone.
#pragma once

#include "objects/net/InetAddr.h"
#include "platform/Socket.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CRudpReceiveBatch {
public:
    // The most datagrams one read takes.
    static constexpr size_t kSize = 16;

    // Each datagram has room for largest bytes.
    explicit CRudpReceiveBatch(size_t largest);

    // Reads what waits on the socket, waiting for the first as its receive does: the number read
    // (each to be looked at with Datagram, then Keep or not), or -1 as the socket's receive fails.
    [[nodiscard]] int Read(platform::SocketHandle socket);
    // The datagram at the position of the last read.
    [[nodiscard]] const platform::BatchDatagram& Datagram(size_t position) const { return m_datagrams[position]; }
    // Keeps the datagram at the position to be delivered after the acknowledgements went out.
    void Keep(size_t position) { m_kept.push_back(position); }
    // Adds an acknowledgement (kRudpAckSize bytes) to send with the others of the read.
    void AddAcknowledgement(const CInetAddr& to, const uint8_t* ack);
    // The acknowledgements of the read, to be sent.
    [[nodiscard]] const std::vector<platform::BatchDatagram>& Acknowledgements() const { return m_acks; }
    // The next datagram kept, in the order read, or null when none is left.
    [[nodiscard]] const platform::BatchDatagram* NextKept();

private:
    size_t m_nLargest;
    std::vector<uint8_t> m_bytes;
    platform::BatchDatagram m_datagrams[kSize];
    std::vector<size_t> m_kept;  // positions to deliver; m_nNextKept the next of them
    size_t m_nNextKept = 0;
    std::vector<uint8_t> m_ackBytes;
    std::vector<platform::BatchDatagram> m_acks;
};
