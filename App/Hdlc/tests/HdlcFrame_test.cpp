// Frames of the Quorral link: the exact bytes of link messages and what a reader makes of
// frames that other hubs (or a faulty cable) send.
#include "Hdlc/HdlcFrame.h"

#include <gtest/gtest.h>

#include <vector>

namespace hdlc {
namespace {

// Checks WriteLinkFrame against fixed byte sequences, a write-then-read round trip, and a table of
// frames that each must produce one FrameKind. kOwnHost serves as the reader's own host. Table
// frames are mostly a valid written message altered by resizing or by replacing one byte. So each
// case trips one check in ReadFrame's order.
constexpr uint32_t kOwnHost = 0x0A4E0001;

TEST(HdlcFrame, LinkMessagesHaveTheirGoldenBytes) {
    uint8_t frame[kLinkFrameSize];
    ASSERT_EQ(WriteLinkFrame({kProbe, 0x0A4E0002, 3}, frame), 15u);
    // Header bytes 0x54, 0x01, 0x12, then code 1, the host and device 3, each as four big-endian
    // bytes.
    const std::vector<uint8_t> probe{0x54, 0x01, 0x12, 0, 0, 0, 1, 0x0A, 0x4E, 0, 2, 0, 0, 0, 3};
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + 15), probe);
    ASSERT_EQ(WriteLinkFrame({kProbeAck, 0x0A4E0001, 72}, frame), 15u);
    const std::vector<uint8_t> ack{0x54, 0x01, 0x12, 0, 0, 0, 2, 0x0A, 0x4E, 0, 1, 0, 0, 0, 72};
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + 15), ack);
}

TEST(HdlcFrame, AWrittenMessageReadsBack) {
    uint8_t frame[kLinkFrameSize];
    LinkMessage message;
    WriteLinkFrame({kProbeAck, 0x0A4E0002, 5}, frame);
    // The round trip names a host other than kOwnHost, which ReadFrame would refuse as kBadSender.
    ASSERT_EQ(ReadFrame(frame, 15, kOwnHost, message), FrameKind::kLinkMessage);
    EXPECT_EQ(message.code, kProbeAck);
    EXPECT_EQ(message.host, 0x0A4E0002u);
    EXPECT_EQ(message.device, 5);
}

struct ReadCase {
    const char* name;
    std::vector<uint8_t> frame;
    FrameKind kind;
};

// A link message frame with the given code, host and device words.
std::vector<uint8_t> Link(uint32_t code, uint32_t host, uint32_t device) {
    uint8_t frame[kLinkFrameSize];
    // The device word is taken unsigned so a case can write 0xFFFFFFFF, which ReadFrame reads back
    // as -1.
    WriteLinkFrame({code, host, static_cast<int32_t>(device)}, frame);
    return std::vector<uint8_t>(frame, frame + kLinkFrameSize);
}

std::vector<uint8_t> WithByte(std::vector<uint8_t> frame, size_t at, uint8_t value) {
    frame[at] = value;
    return frame;
}

class ReadFrameTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadFrameTest, TellsWhatTheFrameIs) {
    LinkMessage message;
    const std::vector<uint8_t>& frame = GetParam().frame;
    EXPECT_EQ(ReadFrame(frame.data(), static_cast<int32_t>(frame.size()), kOwnHost, message), GetParam().kind);
}

// The lambda at the end turns each case's name into the test name. WrongTypeBits writes 0x13,
// whose low two bits are 3, not 2. OtherType writes 0x0E: low bits 2 but type 3. Over64Bytes fails
// on length before the mark is looked at. NegativeDevice passes the code and host checks and fails
// only on device < 0.
INSTANTIATE_TEST_SUITE_P(
    Frames, ReadFrameTest,
    ::testing::Values(ReadCase{"Probe", Link(1, 0x0A4E0002, 0), FrameKind::kLinkMessage},
                      ReadCase{"LongerThanTheMessage",
                               [] {
                                   std::vector<uint8_t> frame = Link(2, 0x0A4E0002, 0);
                                   // The five extra bytes keep the frame within 64, and ReadFrame
                                   // ignores everything past the 15-byte message.
                                   frame.resize(20, 0xEE);
                                   return frame;
                               }(),
                               FrameKind::kLinkMessage},
                      ReadCase{"WrongMark", WithByte(Link(1, 0x0A4E0002, 0), 0, 0x55), FrameKind::kBadHeader},
                      ReadCase{"WrongVersion", WithByte(Link(1, 0x0A4E0002, 0), 1, 0x02), FrameKind::kBadHeader},
                      ReadCase{"WrongTypeBits", WithByte(Link(1, 0x0A4E0002, 0), 2, 0x13), FrameKind::kBadHeader},
                      ReadCase{"HeaderOnly", {0x54, 0x01, 0x12}, FrameKind::kBadHeader},
                      ReadCase{"Over64Bytes", std::vector<uint8_t>(65, 0x54), FrameKind::kBadHeader},
                      ReadCase{"OtherType", WithByte(Link(1, 0x0A4E0002, 0), 2, 0x0E), FrameKind::kOtherType},
                      ReadCase{"Short", {0x54, 0x01, 0x12, 0, 0, 0, 1, 0x0A}, FrameKind::kShortMessage},
                      ReadCase{"CodeZero", Link(0, 0x0A4E0002, 0), FrameKind::kBadCode},
                      ReadCase{"CodeSix", Link(6, 0x0A4E0002, 0), FrameKind::kBadCode},
                      ReadCase{"PollTick", Link(3, 0x0A4E0002, 0), FrameKind::kMisrouted},
                      ReadCase{"LinkDown", Link(5, 0x0A4E0002, 0), FrameKind::kMisrouted},
                      ReadCase{"NoHost", Link(1, 0, 0), FrameKind::kBadSender},
                      ReadCase{"OwnHost", Link(2, kOwnHost, 0), FrameKind::kBadSender},
                      ReadCase{"DeviceOutOfRange", Link(1, 0x0A4E0002, 73), FrameKind::kBadSender},
                      ReadCase{"NegativeDevice", Link(1, 0x0A4E0002, 0xFFFFFFFF), FrameKind::kBadSender}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hdlc
