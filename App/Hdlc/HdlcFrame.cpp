// Writing and reading the frames of the Quorral link.
#include "Hdlc/HdlcFrame.h"

namespace hdlc {

namespace {

void PutWord(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

uint32_t GetWord(const uint8_t* at) {
    return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | uint32_t{at[3]};
}

}  // namespace

uint32_t WriteLinkFrame(const LinkMessage& message, uint8_t* frame) {
    frame[0] = kFrameMark;
    frame[1] = kFrameVersion;
    frame[2] = static_cast<uint8_t>((kLinkMessageType << 2) | 2);
    PutWord(frame + 3, message.code);
    PutWord(frame + 7, message.host);
    PutWord(frame + 11, static_cast<uint32_t>(message.device));
    return kLinkFrameSize;
}

FrameKind ReadFrame(const uint8_t* frame, int32_t length, uint32_t ownHost, LinkMessage& message) {
    if (frame == nullptr || length <= static_cast<int32_t>(kHeaderSize) ||
        length > static_cast<int32_t>(kMaxFrameSize) || frame[0] != kFrameMark || frame[1] != kFrameVersion ||
        (frame[2] & 3) != 2)
        return FrameKind::kBadHeader;
    if ((frame[2] >> 2) != kLinkMessageType)
        return FrameKind::kOtherType;
    if (length < static_cast<int32_t>(kLinkFrameSize))
        return FrameKind::kShortMessage;
    message.code = GetWord(frame + 3);
    message.host = GetWord(frame + 7);
    message.device = static_cast<int32_t>(GetWord(frame + 11));
    if (message.code < kProbe || message.code > kLinkDown)
        return FrameKind::kBadCode;
    if (message.code >= kPollTick)
        return FrameKind::kMisrouted;
    if (message.host == 0 || message.host == ownHost || message.device < 0 || message.device > kLastDeviceIndex)
        return FrameKind::kBadSender;
    return FrameKind::kLinkMessage;
}

}  // namespace hdlc
