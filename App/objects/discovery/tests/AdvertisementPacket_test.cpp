// Tests of the advertisement datagram: its exact bytes, and what the receiver accepts.
#include "objects/discovery/AdvertisementPacket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Each field is distinct and nonzero, so a misplaced or byte-swapped field shows in the dump: 4300
// is written 0x10CC and 7001 is written 0x1B59, both high byte first.
AdvertisementPacket SamplePacket() {
    AdvertisementPacket packet;
    packet.m_nAdvSeq = 1;
    packet.m_nVerSeq = 7;
    packet.m_nHostId = 0x0A4D0001;
    packet.m_nInterval = 4300;
    packet.m_nServicePort = 7001;
    return packet;
}

TEST(AdvertisementPacketTest, WritesTheExactThirtyTwoBytes) {
    const uint8_t expected[AdvertisementPacket::kSize] = {
        0x00, 0x00, 0x00, 0x01,                      // AdvSeq
        0x00, 0x00, 0x00, 0x07,                      // VerSeq
        0xFD, 0xE8,                                  // 65000
        0x00, 0x00,                                  // reserved
        0x0A, 0x4D, 0x00, 0x01,                      // host id
        0x00, 0x00, 0x10, 0xCC,                      // interval 4300 ms
        0x1B, 0x59,                                  // configuration service port 7001
        'A',  'D',  'V',  '-',  '1', '0', '4', '0',  // magic
        0xCD,                                        // sum of the magic bytes
        0x68,                                        // 0xCD ^ 0xA5
    };
    AdvertisementPacket::Bytes bytes;
    SamplePacket().Serialize(bytes);
    // All 32 bytes are compared, including the magic and both check bytes at indices 30 and 31.
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof expected), 0);
}

TEST(AdvertisementPacketTest, ReadsBackWhatItWrote) {
    AdvertisementPacket::Bytes bytes;
    SamplePacket().Serialize(bytes);
    AdvertisementPacket read;
    // ASSERT rather than EXPECT, so the field checks never read a packet whose parse failed.
    ASSERT_TRUE(read.Parse(bytes));
    EXPECT_EQ(read.m_nAdvSeq, 1u);
    EXPECT_EQ(read.m_nVerSeq, 7u);
    EXPECT_EQ(read.m_nHostId, 0x0A4D0001u);
    EXPECT_EQ(read.m_nInterval, 4300u);
    EXPECT_EQ(read.m_nServicePort, 7001);
}

// Each case edits a freshly serialized sample; `valid` is what Parse must return afterwards, and
// `name` labels a failing case.
struct ValidityCase {
    std::string name;
    std::function<void(AdvertisementPacket::Bytes&)> change;
    bool valid;
};

// Bytes 8 to 11 (the 65000 constant and the reserved pair) may hold anything, while the magic and
// bytes 30 and 31 must all agree.
TEST(AdvertisementPacketTest, ValidityDependsOnTheMagicAndBothCheckBytesOnly) {
    const std::vector<ValidityCase> cases = {
        {"unchanged", [](AdvertisementPacket::Bytes&) {}, true},
        {"constant not 65000", [](AdvertisementPacket::Bytes& b) { b[8] = 0; }, true},
        {"reserved bytes set", [](AdvertisementPacket::Bytes& b) { b[10] = b[11] = 0x55; }, true},
        // The checks are made to fit the new magic, which is still refused.
        {"other magic, checks fitting",
         [](AdvertisementPacket::Bytes& b) {
             // Index 29 is the last magic character, '0' (0x30); making it '1' (0x31) raises the
             // byte sum by one, so the check becomes 0xCE.
             b[29] = '1';
             b[30] = static_cast<uint8_t>(b[30] + 1);
             // The complement is refitted as 0xCE ^ 0xA5 = 0x6B, so only the magic itself can
             // cause the refusal.
             b[31] = static_cast<uint8_t>(b[30] ^ 0xA5);
         },
         false},
        {"complement not check ^ 0xA5", [](AdvertisementPacket::Bytes& b) { b[31] ^= 0x01; }, false},
        {"check not the sum, complement fitting",
         [](AdvertisementPacket::Bytes& b) {
             // The magic is left alone and the check is raised from 0xCD to 0xCE, so it no longer
             // equals the sum; the complement still fits the new check.
             b[30] = static_cast<uint8_t>(b[30] + 1);
             b[31] = static_cast<uint8_t>(b[30] ^ 0xA5);
         },
         false},
    };
    // Every case starts from its own freshly serialized bytes, so one case's edits never carry
    // into the next.
    for (const ValidityCase& test : cases) {
        AdvertisementPacket::Bytes bytes;
        SamplePacket().Serialize(bytes);
        test.change(bytes);
        AdvertisementPacket read;
        EXPECT_EQ(read.Parse(bytes), test.valid) << test.name;
    }
}

TEST(AdvertisementPacketTest, TheSequenceSkipsZero) {
    EXPECT_EQ(NextAdvertisementSequence(1), 2u);
    // Incrementing past 0xFFFFFFFF wraps to 1, never 0.
    EXPECT_EQ(NextAdvertisementSequence(0xFFFFFFFF), 1u);
}

}  // namespace
