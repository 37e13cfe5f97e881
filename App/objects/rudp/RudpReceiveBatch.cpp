// CRudpReceiveBatch: datagrams read together and their acknowledgements sent together.
#include "objects/rudp/RudpReceiveBatch.h"

#include "objects/rudp/RudpDatagram.h"

#include <cstring>

// Sizes m_bytes as kSize slices of largest bytes each (largest 1500 gives 24000 bytes) and
// m_ackBytes as room for one acknowledgement per datagram of a read.
CRudpReceiveBatch::CRudpReceiveBatch(size_t largest)
    : m_nLargest(largest), m_bytes(kSize * largest), m_ackBytes(kSize * kRudpAckSize) {
    // Reserved to kSize so that Keep and AddAcknowledgement do not reallocate during a read of at
    // most kSize datagrams.
    m_kept.reserve(kSize);
    m_acks.reserve(kSize);
}

// Clears what the previous read kept and acknowledged before receiving, so positions and
// acknowledgements always refer to this read alone.
int CRudpReceiveBatch::Read(platform::SocketHandle socket) {
    m_kept.clear();
    m_nNextKept = 0;
    m_acks.clear();
    for (size_t i = 0; i < kSize; ++i)
        m_datagrams[i] = platform::BatchDatagram{platform::SockAddrIn{}, &m_bytes[i * m_nLargest], m_nLargest, 0};
    return platform::ReceiveDatagrams(socket, m_datagrams, kSize);
}

void CRudpReceiveBatch::AddAcknowledgement(const CInetAddr& to, const uint8_t* ack) {
    // The acknowledgement's slot is its index in m_acks, so its bytes are copied there and the
    // caller's buffer need not outlive the batch.
    uint8_t* bytes = &m_ackBytes[m_acks.size() * kRudpAckSize];
    std::memcpy(bytes, ack, kRudpAckSize);
    m_acks.push_back(platform::BatchDatagram{*to.GetSockAddr(), bytes, kRudpAckSize, static_cast<int>(kRudpAckSize)});
}

const platform::BatchDatagram* CRudpReceiveBatch::NextKept() {
    if (m_nNextKept >= m_kept.size())
        return nullptr;
    return &m_datagrams[m_kept[m_nNextKept++]];
}
