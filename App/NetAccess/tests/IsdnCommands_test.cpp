// The command builders byte by byte: every command's golden bytes (all other
// bytes 0), and the numbers at the edge of their fields.
#include "NetAccess/IsdnCommands.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::map<std::size_t, std::uint8_t>;
using Pair = std::pair<std::uint16_t, std::uint16_t>;

// Adds the bytes of text from offset.
void AddText(Bytes& bytes, std::size_t offset, const std::string& text) {
    // Writes one byte per character, with no terminator or length. The byte after the text is left
    // to ExpectBytes' default of 0.
    for (std::size_t i = 0; i < text.size(); ++i)
        bytes[offset + i] = static_cast<std::uint8_t>(text[i]);
}

// Every byte of the buffer: the listed ones as given, all others 0.
void ExpectBytes(const IsdnCommandBuffer& buffer, const Bytes& expected, const std::string& name) {
    // Walks the whole buffer, not just the listed offsets, so a stray write anywhere in the
    // command fails the case with its name and offset.
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        const auto found = expected.find(i);
        // An offset absent from the map must hold 0, so an empty map demands an all-zero buffer.
        const std::uint8_t want = found == expected.end() ? 0 : found->second;
        EXPECT_EQ(want, buffer[i]) << name << " byte " << i;
    }
}

// One builder call and its sparse expected bytes; name labels every failed byte so the table row
// can be found.
struct GoldenCase {
    std::string name;
    std::function<void(IsdnCommandBuffer&)> build;
    Bytes bytes;
};

// Same header as the law-mode-0 CALL_REQUEST row, plus byte 24 = 1. Each number's length byte sits
// 4 bytes before its digits: for "55" and "no ANI", byte 20 = 6 with digits at 26-31, and byte 52
// = 2 with '5' at 56 and 57.
Bytes EnBlockBytes(const std::string& called, const std::string& calling) {
    Bytes bytes{{0, 1}, {1, 0x81}, {2, 0x34}, {3, 0x12}, {12, 7}, {15, 0xFF}, {16, 1}, {24, 1}};
    bytes[20] = static_cast<std::uint8_t>(calling.size());
    AddText(bytes, 26, calling);
    bytes[52] = static_cast<std::uint8_t>(called.size());
    AddText(bytes, 56, called);
    return bytes;
}

std::vector<GoldenCase> GoldenCases() {
    // Multi-byte arguments land low byte first: call reference 0x1234 gives byte 2 = 0x34 and byte
    // 3 = 0x12. Law mode 0 and the unknown mode 7 both give byte 16 = 1, while mode 1 gives byte
    // 18 = 2 instead. In the basic-rate row the switch 9 and variant 11 never appear; bytes 9-11
    // become 2, 2, 1, and the two strings go to offsets 16 and 40.
    std::vector<GoldenCase> cases = {
        {"CALL_REQUEST, law mode 0",
         [](IsdnCommandBuffer& b) { BuildCallRequest(b, 1, 0x1234, 7, 0); },
         {{0, 1}, {1, 0x81}, {2, 0x34}, {3, 0x12}, {12, 7}, {15, 0xFF}, {16, 1}}},
        {"CALL_REQUEST, law mode 1",
         [](IsdnCommandBuffer& b) { BuildCallRequest(b, 0, 3, 23, 1); },
         {{1, 0x81}, {2, 3}, {12, 23}, {15, 0xFF}, {18, 2}}},
        {"CALL_REQUEST, unknown law mode",
         [](IsdnCommandBuffer& b) { BuildCallRequest(b, 0, 3, 1, 7); },
         {{1, 0x81}, {2, 3}, {12, 1}, {15, 0xFF}, {16, 1}}},
        {"CALL_REQUEST_EN_BLOCK to 55 from no ANI",
         [](IsdnCommandBuffer& b) { ASSERT_TRUE(BuildCallRequestEnBlock(b, 1, 0x1234, 7, "55", "no ANI", 0, 1)); },
         EnBlockBytes("55", "no ANI")},
        {"ALERTING_REQUEST",
         [](IsdnCommandBuffer& b) { BuildAlertingRequest(b, 1, 0x0102, 0x0304, 30); },
         {{0, 1}, {1, 0x83}, {2, 2}, {3, 1}, {4, 4}, {5, 3}, {48, 30}, {273, 4}, {274, 8}}},
        {"CONNECT_REQUEST",
         [](IsdnCommandBuffer& b) { BuildConnectRequest(b, 0, 5, 0x0203); },
         {{1, 0x84}, {2, 5}, {4, 3}, {5, 2}}},
        {"CLEAR_REQUEST",
         [](IsdnCommandBuffer& b) { BuildClearRequest(b, 1, 5, 9); },
         {{0, 1}, {1, 0x85}, {2, 5}, {4, 9}}},
        {"CLEAR_REQUEST rejecting busy",
         [](IsdnCommandBuffer& b) { BuildClearRequestWithCause(b, 1, 5, 9, 17); },
         {{0, 1}, {1, 0x85}, {2, 5}, {4, 9}, {10, 17}}},
        {"RESTART", [](IsdnCommandBuffer& b) { BuildRestart(b, 1); }, {{0, 1}, {1, 0xA4}, {13, 0xFF}}},
        {"DISABLE_PROTOCOL", [](IsdnCommandBuffer& b) { BuildDisableProtocol(b, 1); }, {{0, 1}, {1, 0xA1}}},
        {"ENABLE_PROTOCOL",
         [](IsdnCommandBuffer& b) { BuildEnableProtocol(b, 1, 3, 8, 17); },
         {{0, 1}, {1, 0xB6}, {8, 3}, {9, 8}, {10, 17}}},
        {"ENABLE_PROTOCOL basic rate, bad switch and variant",
         [](IsdnCommandBuffer& b) { ASSERT_TRUE(BuildEnableQ931Protocol(b, 3, 9, 11, "01", "5")); },
         {{0, 3}, {1, 0xB6}, {9, 2}, {10, 2}, {11, 1}, {16, '0'}, {17, '1'}, {40, '5'}}},
        {"ENABLE_CAS",
         [](IsdnCommandBuffer& b) {
             // The settings' 10 and 9 come out at bytes 92 and 93, while the 17 passed before them
             // is written twice, at bytes 12 and 94.
             BuildEnableCas(b, 1, 17, IsdnCasSettings{10, 9, 0, 1});
         },
         {{0, 1}, {1, 0xC6}, {12, 17}, {22, 2}, {74, 0x41}, {90, 1}, {91, 1}, {92, 10}, {93, 9}, {94, 17}, {96, 1}}},
        {"DISABLE_CAS", [](IsdnCommandBuffer& b) { BuildDisableCas(b, 0, 31); }, {{1, 0xC7}, {12, 31}}},
        {"board identity request",
         [](IsdnCommandBuffer& b) { BuildRequest(b, 0, IsdnCommand::kRequestBoardId); },
         {{1, 0xC1}}},
        {"D-channel status request",
         [](IsdnCommandBuffer& b) { BuildRequest(b, 1, IsdnCommand::kRequestDChannelStatus); },
         {{0, 1}, {1, 0xA5}}},
    };
    // Each port's fields start 16 bytes apart, at 16 and 32. On T1 a port writes its first, second
    // and third values at +0, +1 and +3, and the fourth is not written.
    const IsdnPortHardware t1Ports[2] = {{true, 1, 2, 3, 4}, {true, 5, 6, 7, 8}};
    // The lambda copies the array, which it needs because the case runs after this function has
    // returned.
    cases.push_back({"SET_HARDWARE, first T1 board, two ports",
                     [t1Ports](IsdnCommandBuffer& b) { BuildSetHardware(b, 0x81, 0x80, BoardType::kT1, t1Ports); },
                     {{1, 0xA7}, {8, 0x81}, {9, 0x80}, {16, 1}, {17, 2}, {19, 3}, {32, 5}, {33, 6}, {35, 7}}});
    // A port whose flag is false writes nothing, so bytes 16-20 stay 0. On E1 the fourth value
    // goes to +4 and the third is not written.
    const IsdnPortHardware e1Ports[2] = {{false, 1, 2, 3, 4}, {true, 5, 6, 7, 8}};
    cases.push_back({"SET_HARDWARE, second E1 board, port 1 only",
                     [e1Ports](IsdnCommandBuffer& b) { BuildSetHardware(b, 3, 3, BoardType::kE1, e1Ports); },
                     {{1, 0xA7}, {8, 3}, {9, 3}, {32, 5}, {33, 6}, {36, 8}}});
    return cases;
}

TEST(IsdnCommandsTest, EveryCommandHasItsGoldenBytes) {
    // Each case gets a fresh buffer, so one builder's leftovers can't hide another's.
    for (const GoldenCase& c : GoldenCases()) {
        IsdnCommandBuffer buffer;
        buffer.fill(0xEE);  // a builder must clear what the last command left
        c.build(buffer);
        ExpectBytes(buffer, c.bytes, c.name);
    }
}

// The pair list of a SET_TSI command.
std::vector<std::pair<std::uint16_t, std::uint16_t>> TsiPairs(const IsdnCommandBuffer& buffer) {
    // Reads only as many pairs as the count field says, each pair 4 bytes holding two
    // little-endian 16-bit values.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs;
    const std::size_t count = ReadLe16(&buffer[isdn_tsi_offset::kPairCount]);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* pair = &buffer[isdn_tsi_offset::kPairs + 4 * i];
        pairs.emplace_back(ReadLe16(pair), ReadLe16(pair + 2));
    }
    return pairs;
}

TEST(IsdnCommandsTest, TimeslotListsMapTheSpanOntoThePortsStreams) {
    IsdnCommandBuffer buffer;
    // Two pairs per timeslot, one per direction: pair 2k is (0x1100 + k, 0x100 + k) and pair 2k+1
    // is (0x900 + k, 0x1100 + k). So 24 timeslots give 48 pairs, and pair 46 is timeslot 23.
    BuildSetTsiT1(buffer, 1, 0x100, 0x900);
    auto pairs = TsiPairs(buffer);
    ASSERT_EQ(48u, pairs.size());
    EXPECT_EQ(0xA9, buffer[1]);
    EXPECT_EQ(Pair(0x1100, 0x100), pairs[0]);
    EXPECT_EQ(Pair(0x900, 0x1100), pairs[1]);
    EXPECT_EQ(Pair(0x1117, 0x117), pairs[46]);

    // PRI T1 keeps timeslot 22 on hub slot 22 (pair 44) but ties timeslot 0x17 to 0x2000 in both
    // directions, in pairs 46 and 47.
    BuildSetTsiPriT1(buffer, 0, 0, 2048);
    pairs = TsiPairs(buffer);
    ASSERT_EQ(48u, pairs.size());
    EXPECT_EQ(Pair(0x1016, 22), pairs[44]);
    EXPECT_EQ(Pair(0x1017, 0x2000), pairs[46]);
    EXPECT_EQ(Pair(0x2000, 0x1017), pairs[47]);

    // E1: timeslots 1-15 and 17-31 on hub slots 0-29, 16 to the D-channel.
    BuildSetTsiPriE1(buffer, 1, 0x200, 0xA00);
    // 30 timeslots make 60 pairs, and timeslot 16 adds pairs 60 and 61. Pair 28 is timeslot 15 on
    // hub slot 14; pair 30 skips to timeslot 17 on hub slot 15; pair 59 carries timeslot 31 back
    // from 0xA00 + 29.
    pairs = TsiPairs(buffer);
    ASSERT_EQ(62u, pairs.size());
    EXPECT_EQ(Pair(0x1101, 0x200), pairs[0]);
    EXPECT_EQ(Pair(0x110F, 0x20E), pairs[28]);
    EXPECT_EQ(Pair(0x1111, 0x20F), pairs[30]);
    EXPECT_EQ(Pair(0xA1D, 0x111F), pairs[59]);
    EXPECT_EQ(Pair(0x1110, 0x2001), pairs[60]);

    // The samples fix the first pair in both directions, a 0x2000 source at pair 6, the move to
    // stream 0x1100 at pair 8, and the last of the 32 pairs.
    BuildSetTsiPci(buffer, 0);
    pairs = TsiPairs(buffer);
    ASSERT_EQ(32u, pairs.size());
    EXPECT_EQ(Pair(0x1000, 0), pairs[0]);
    EXPECT_EQ(Pair(2048, 0x1000), pairs[1]);
    EXPECT_EQ(Pair(0x2000, 0x1002), pairs[6]);
    EXPECT_EQ(Pair(0x1100, 3), pairs[8]);
    EXPECT_EQ(Pair(0x1302, 0x2003), pairs[31]);

    // An unknown lapdid takes the other port's stream.
    BuildSetTsiT1(buffer, 2, 0, 0);
    EXPECT_EQ(0x1100, TsiPairs(buffer)[0].first);
    // With PRI T1 the unknown lapdid falls to lapdid 0's stream 0x1000, not to 0x1100 as in plain
    // T1.
    BuildSetTsiPriT1(buffer, 2, 0, 0);
    EXPECT_EQ(0x1000, TsiPairs(buffer)[0].first);
}

TEST(IsdnCommandsTest, NumbersAreBoundToTheirFields) {
    const std::string calling26(kMaxWireCallingDigits, '7');
    const std::string called31(kMaxWireCalledDigits, '3');
    IsdnCommandBuffer buffer;
    // Numbers of exactly the maximum lengths must still be accepted and land at the same offsets
    // as short ones.
    ASSERT_TRUE(BuildCallRequestEnBlock(buffer, 1, 0x1234, 7, called31.c_str(), calling26.c_str(), 0, 1));
    ExpectBytes(buffer, EnBlockBytes(called31, calling26), "longest numbers that fit");

    struct Refused {
        const char* name;
        std::string called;
        std::string calling;
    };
    const Refused refused[] = {
        {"calling one byte longer", "55", calling26 + "7"},
        {"called one byte longer", called31 + "3", "1"},
        {"empty called", "", "1"},
    };
    // Each refusal starts from a filled buffer and must leave it all zero, so the test demands
    // that the builder clear the buffer even when it returns false.
    for (const Refused& r : refused) {
        buffer.fill(0xEE);
        EXPECT_FALSE(BuildCallRequestEnBlock(buffer, 1, 1, 1, r.called.c_str(), r.calling.c_str(), 0, 0)) << r.name;
        ExpectBytes(buffer, {}, r.name);
    }
    // A null called number is refused too; the buffer is not checked here.
    EXPECT_FALSE(BuildCallRequestEnBlock(buffer, 1, 1, 1, nullptr, "1", 0, 0));

    // Board index 4 and -1 are refused, while 0 here and 3 in the golden table are accepted.
    EXPECT_FALSE(BuildEnableQ931Protocol(buffer, 4, 1, 1, "", ""));
    EXPECT_FALSE(BuildEnableQ931Protocol(buffer, -1, 1, 1, "", ""));
    // A 24-character first string is refused and 23 characters fit; the second string is accepted
    // at 31 characters.
    EXPECT_FALSE(BuildEnableQ931Protocol(buffer, 0, 1, 1, std::string(24, '1').c_str(), ""));
    EXPECT_TRUE(BuildEnableQ931Protocol(buffer, 0, 1, 1, std::string(23, '1').c_str(), std::string(31, '2').c_str()));
    // The 31 characters fill offsets 40-70 and byte 71 stays 0, so a full field still ends in a
    // zero byte.
    EXPECT_EQ('2', buffer[40 + 30]);
    EXPECT_EQ(0, buffer[40 + 31]);
}

}  // namespace
