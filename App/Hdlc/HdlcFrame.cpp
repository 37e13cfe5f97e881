// Writing and reading the frames of the Quorral link.
#include "Hdlc/HdlcFrame.h"

#include "platform/SocketByteOrder.h"

namespace hdlc {

using platform::LoadBig32;
using platform::StoreBig32;

// Encodes and decodes link-message frames. WriteLinkFrame lays out a three-byte header followed by
// three big-endian words. ReadFrame checks a received buffer in a fixed order: header, type,
// length, code, then sender. It returns the first failure as a FrameKind.
uint32_t WriteLinkFrame(const LinkMessage& message, uint8_t* frame) {
    frame[0] = kFrameMark;
    frame[1] = kFrameVersion;
    // Type 4 shifted left two bits and ORed with 2 gives 0x12, the value ReadFrame demands in byte
    // 2.
    frame[2] = static_cast<uint8_t>((kLinkMessageType << 2) | 2);
    StoreBig32(frame + 3, message.code);
    StoreBig32(frame + 7, message.host);
    StoreBig32(frame + 11, static_cast<uint32_t>(message.device));
    return kLinkFrameSize;
}

FrameKind ReadFrame(const uint8_t* frame, int32_t length, uint32_t ownHost, LinkMessage& message) {
    // A length of exactly 3 (header only) fails here, so any frame that reaches the type check has
    // at least one payload byte.
    if (frame == nullptr || length <= static_cast<int32_t>(kHeaderSize) ||
        length > static_cast<int32_t>(kMaxFrameSize) || frame[0] != kFrameMark || frame[1] != kFrameVersion ||
        (frame[2] & 3) != 2)
        return FrameKind::kBadHeader;
    if ((frame[2] >> 2) != kLinkMessageType)
        return FrameKind::kOtherType;
    if (length < static_cast<int32_t>(kLinkFrameSize))
        return FrameKind::kShortMessage;
    message.code = LoadBig32(frame + 3);
    message.host = LoadBig32(frame + 7);
    message.device = static_cast<int32_t>(LoadBig32(frame + 11));
    // All three fields are decoded before this check, so for kBadCode and kBadSender `message`
    // still holds the values the caller traces.
    if (message.code < kProbe || message.code > kLinkDown)
        return FrameKind::kBadCode;
    if (message.code >= kPollTick)
        return FrameKind::kMisrouted;
    if (message.host == 0 || message.host == ownHost || message.device < 0 || message.device > kLastDeviceIndex)
        return FrameKind::kBadSender;
    return FrameKind::kLinkMessage;
}

}  // namespace hdlc
