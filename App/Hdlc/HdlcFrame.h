// HDLC frames of the Quorral link as a Varix device carries them, and the link message (message
// type 4) with which two hubs learn who is at the far end of a cable.
//
// Frame: byte 0 0x54 ('T'), byte 1 0x01, byte 2 (message type * 4) | 2, then 1 to 61 bytes of
// payload; at most 64 bytes in all. A link message's payload is three big-endian words: code,
// the sender's host id, the sending device's index.
//
// Threading: plain functions on the caller's data.
#pragma once

#include <cstdint>

namespace hdlc {

inline constexpr uint8_t kFrameMark = 0x54;
inline constexpr uint8_t kFrameVersion = 0x01;
inline constexpr uint32_t kHeaderSize = 3;
inline constexpr uint32_t kMaxFrameSize = 64;
inline constexpr uint32_t kLinkMessageType = 4;
inline constexpr uint32_t kLinkPayloadSize = 12;
inline constexpr uint32_t kLinkFrameSize = kHeaderSize + kLinkPayloadSize;
// Device indexes a link message may name (those the remote connection manager hands out).
inline constexpr int32_t kLastDeviceIndex = 72;

// The codes of link messages; 3 to 5 never travel on the wire.
enum LinkCode : uint32_t {
    kProbe = 1,
    kProbeAck = 2,
    kPollTick = 3,
    kLinkUp = 4,
    kLinkDown = 5,
};

struct LinkMessage {
    uint32_t code = 0;
    uint32_t host = 0;
    int32_t device = -1;
};

// What a received frame turned out to be.
enum class FrameKind {
    kLinkMessage,   // a probe or an ack from another hub: deliver it
    kMisrouted,     // a link message with a code that never travels (3 to 5)
    kOtherType,     // a frame of another message type
    kBadHeader,     // not a frame of this link, or shorter than its header and one byte
    kShortMessage,  // a link message without its 12 bytes
    kBadCode,       // a link message with a code outside 1 to 5
    kBadSender,     // a link message naming no host, this hub itself, or a device out of range
};

// Writes the frame of a link message into `frame` (15 bytes) and returns its length.
uint32_t WriteLinkFrame(const LinkMessage& message, uint8_t* frame);

// Reads a received frame of `length` bytes; `message` is filled for kLinkMessage and
// kMisrouted. `ownHost` is this hub's host id, which no far end may claim.
FrameKind ReadFrame(const uint8_t* frame, int32_t length, uint32_t ownHost, LinkMessage& message);

}  // namespace hdlc
