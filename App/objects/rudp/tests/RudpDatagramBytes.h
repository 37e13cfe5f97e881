// The bytes of an R/UDP datagram as a far side writes them, for the tests and benchmarks that play
// that side byte by byte.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "objects/rudp/RudpDatagram.h"
#include "platform/SocketByteOrder.h"

namespace rudp_test {

// A datagram: header fields as given, then the payload.
inline std::vector<uint8_t> Datagram(uint8_t level, uint8_t kind, uint32_t id, const std::vector<uint8_t>& payload,
                                     uint16_t replyPort = 0, uint16_t slot = 0, uint32_t cookie = 0,
                                     uint8_t protocolVersion = kRudpProtocolVersion) {
    std::vector<uint8_t> bytes(kRudpHeaderSize + payload.size());
    bytes[0] = level;
    bytes[1] = kind;
    bytes[2] = 1;
    bytes[3] = protocolVersion;
    platform::StoreBig32(bytes.data() + 4, id);
    platform::StoreBig16(bytes.data() + 8, replyPort);
    platform::StoreBig16(bytes.data() + 10, slot);
    platform::StoreBig32(bytes.data() + 12, cookie);
    if (!payload.empty())
        std::memcpy(bytes.data() + kRudpHeaderSize, payload.data(), payload.size());
    return bytes;
}

}  // namespace rudp_test
