// The console protocol on the wire: the frames of every message the hub writes, the frames of
// the requests it reads, the result texts and the dial keys.
#include "directors/ap/APProtocol.h"

#include "directors/ap/APSessionTable.h"
#include "directors/ap/tests/APTestSupport.h"
#include "foundation/FramedChannel.h"
#include "testing/MemoryByteStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace ap;
using namespace ap_test;

namespace {

using Kind = DeviceNotificationKind;

using testing_support::MemoryByteStream;

// Each byte becomes two lowercase hex digits with no separator, e.g. bytes 0x0A, 0xFF give "0aff";
// digits holds the two digits and the NUL that snprintf writes.
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    char digits[3];
    for (const uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

std::vector<uint8_t> Bytes(const std::string& hex) {
    std::vector<uint8_t> bytes;
    // Pairs are taken by position, so the text must hold no spaces; a trailing single digit is
    // skipped, e.g. "0a5" gives the one byte 0x0A, and a pair that is not hex makes std::stoi
    // throw.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Writes every record it is given as a frame.
class FrameWriter : public CAPRecordNotify {
public:
    // The channel keeps the address of m_stream, so replacing the stream's value in TakeHex leaves
    // it attached.
    FrameWriter() { m_channel.AttachStream(&m_stream); }
    // Nothing to record here: a failed write shows as the false return the tests assert on.
    void NotifyFailed() override {}
    std::string TakeHex() {
        std::string hex = Hex(m_stream.Output());
        // Starts each frame on an empty stream, so every golden frame is compared by itself.
        m_stream = MemoryByteStream();
        return hex;
    }

protected:
    // Each record goes out as exactly one frame, the bytes the golden texts are compared with.
    bool WriteRecord(const CTaggedRecord& record) override { return m_channel.SendFrame(record); }

private:
    MemoryByteStream m_stream;
    CFramedChannel m_channel;
};

// name labels failures through SCOPED_TRACE, write produces the frame and reports success, and hex
// is the expected frame in the lowercase form Hex writes.
struct GoldenFrame {
    const char* name;
    std::function<bool(FrameWriter&)> write;
    const char* hex;
};

}  // namespace

TEST(APProtocolTest, EveryHubMessageHasItsGoldenFrame) {
    const GoldenFrame frames[] = {
        {"show item", [](FrameWriter& w) { return w.EnumerateShowsCallback("Am", true, true, "hub", true); },
         "00000036a5a55a6c00000000000553484f57020003416d00504153530100000001414354560100000001484f5354020004687562004c4153540100000001"},
        {"host show item", [](FrameWriter& w) { return w.EnumerateShowsForHostCallback("Am", false); },
         "00000019a5a55a4300000017000253484f57020003416d004c4153540100000000"},
        {"host item", [](FrameWriter& w) { return w.EnumerateHostsCallback("hub", true); },
         "0000001aa5a55a40000000010002484f5354020004687562004c4153540100000001"},
        {"director item", [](FrameWriter& w) { return w.EnumerateDirectorsCallback(5, "P", false, true, true); },
         "00000033a5a55a6900000002000553534e5f0100000005444e414d0200025000544c4e5401000000004652454501000000014c4153540100000001"},
        {"show info", [](FrameWriter& w) { return w.SendShowInfo(5, 12, 4); },
         "00000021a5a55a7b00000003000353534e5f01000000054e4c494e010000000c4e4859420100000004"},
        {"mode", [](FrameWriter& w) { return w.SendNotification(5, DeviceNotification::Indicator(Kind::Mode, true)); },
         "00000018a5a55a4200000004000253534e5f0100000005544c4e540100000001"},
        {"show change", [](FrameWriter& w) { return w.SendNotification(5, DeviceNotification::ShowChange("B", "A")); },
         "00000021a5a55a7b00000005000353534e5f01000000054e45575302000242004f4c44530200024100"},
        {"record", [](FrameWriter& w) { return w.SendNotification(5, DeviceNotification::Record(2)); },
         "00000018a5a55a4200000006000253534e5f01000000054f4e5f5f0100000002"},
        {"busy all",
         [](FrameWriter& w) { return w.SendNotification(5, DeviceNotification::Indicator(Kind::BusyAll, true)); },
         "00000018a5a55a4200000007000253534e5f01000000054f4e5f5f0100000001"},
        {"transfer",
         [](FrameWriter& w) { return w.SendNotification(5, DeviceNotification::Indicator(Kind::Transfer, false)); },
         "00000018a5a55a4200000008000253534e5f01000000054f4e5f5f0100000000"},
        {"mute", [](FrameWriter& w) { return w.SendNotification(5, DeviceNotification::Indicator(Kind::Mute, true)); },
         "00000018a5a55a4200000009000253534e5f01000000054f4e5f5f0100000001"},
        {"ring mute",
         [](FrameWriter& w) { return w.SendNotification(5, DeviceNotification::Indicator(Kind::RingMute, true)); },
         "00000018a5a55a420000000a000253534e5f01000000054f4e5f5f0100000001"},
        {"delay dump",
         [](FrameWriter& w) { return w.SendNotification(5, DeviceNotification::Indicator(Kind::DelayDump, true)); },
         "00000018a5a55a420000000b000253534e5f01000000054f4e5f5f0100000001"},
        {"handset",
         [](FrameWriter& w) { return w.SendNotification(5, DeviceNotification::Indicator(Kind::Handset, true)); },
         "00000018a5a55a420000000c000253534e5f01000000054f4e5f5f0100000001"},
        {"speaker",
         [](FrameWriter& w) { return w.SendNotification(5, DeviceNotification::Indicator(Kind::Speaker, true)); },
         "00000018a5a55a420000000d000253534e5f01000000054f4e5f5f0100000001"},
        {"line state",
         [](FrameWriter& w) { return w.SendNotification(5, DeviceNotification::LineState(3, 1, 0x0301, 42)); },
         "00000033a5a55a690000000e000553534e5f01000000054c494e450100000003434f4c5f010000000153544154010000030154494d45010000002a"},
        {"seize line", [](FrameWriter& w) { return w.SendNotification(5, DeviceNotification::SeizeLine(3, 1)); },
         "00000021a5a55a7b0000000f000353534e5f01000000054c494e450100000003434f4c5f0100000001"},
        {"ring line",
         [](FrameWriter& w) { return w.SendNotification(5, DeviceNotification::Caller(Kind::RingLine, "555", 3)); },
         "00000023a5a55a7900000010000353534e5f0100000005434c4944020004353535004c494e450100000003"},
        {"drop line",
         [](FrameWriter& w) { return w.SendNotification(5, DeviceNotification::Caller(Kind::DropLine, "555", 3)); },
         "00000023a5a55a7900000011000353534e5f0100000005434c4944020004353535004c494e450100000003"},
        {"answer line",
         [](FrameWriter& w) {
             // Answer and select lines also carry the column, which ring and drop lines leave out.
             return w.SendNotification(5, DeviceNotification::Caller(Kind::AnswerLine, "555", 3, 1));
         },
         "0000002ca5a55a7600000012000453534e5f0100000005434c4944020004353535004c494e450100000003434f4c5f0100000001"},
        {"select line",
         [](FrameWriter& w) {
             return w.SendNotification(5, DeviceNotification::Caller(Kind::SelectLine, "555", 3, 1));
         },
         "0000002ca5a55a7600000013000453534e5f0100000005434c4944020004353535004c494e450100000003434f4c5f0100000001"},
        {"dial key",
         [](FrameWriter& w) { return w.SendNotification(5, DeviceNotification::DialKey(static_cast<char>(0xE9))); },
         "00000018a5a55a4200000014000253534e5f01000000054b45595f01ffffffe9"},
        {"text", [](FrameWriter& w) { return w.SendNotification(5, DeviceNotification::Text(2, "hi", 4)); },
         "0000002ba5a55a7100000015000453534e5f0100000005545459500100000002544558540200036869004c494e450100000004"},
    };
    // One writer serves the whole table; each frame is written, taken and compared before the
    // next.
    FrameWriter writer;
    for (const GoldenFrame& frame : frames) {
        SCOPED_TRACE(frame.name);
        // ASSERT ends the test at the first write that fails, and the SCOPED_TRACE above names
        // that frame.
        ASSERT_TRUE(frame.write(writer));
        EXPECT_EQ(writer.TakeHex(), frame.hex);
    }
    CTaggedRecord reply;
    // The reply and the connect answer are built as records and written through Write directly,
    // not through a callback of the writer.
    ASSERT_TRUE(MakeReply(reply, 5, 14, "PostLineButton: Success!"));
    ASSERT_TRUE(writer.Write(reply));
    EXPECT_EQ(
        writer.TakeHex(),
        "00000038a5a55a6200000016000353534e5f0100000005454e554d010000000e45545854020019506f73744c696e65427574746f6e3a20537563636573732100");
    CTaggedRecord answer;
    ASSERT_TRUE(MakeConnectAnswer(answer, false));
    ASSERT_TRUE(writer.Write(answer));
    EXPECT_EQ(writer.TakeHex(), "0000000fa5a55a55ffffffff00015245545f0100000000");
}

namespace {

// Frames written out by hand from the wire form: a big-endian length, the length XOR A5A55A5A,
// the record id, the field count, then per field its tag, its type (01 integer, 02 text with
// its length and NUL) and its value.
struct GoldenRequest {
    // name labels failures, hex is one whole frame with spaces only for reading, and expectedCode
    // is the ENUM the reply to it must carry.
    const char* name;
    const char* hex;
    int32_t expectedCode;
};

// The studio, director and directorHandle used below belong to DirectoryFixture.
class RequestFrameTest : public DirectoryFixture {};

}  // namespace

TEST_F(RequestFrameTest, TheHubReadsTheGoldenFrameOfEveryRequest) {
    using ::testing::_;
    // The requests run in this order against one session table, so each can rely on what the ones
    // before it set up, starting with Connect for session 2.
    const GoldenRequest requests[] = {
        // Connect, session 2: USER "guest", PASS "x".
        {"Connect", "00000025a5a55a7f0000000000035353 4e5f0100000002555345520200066775657374005041535302000278 00", 1},
        {"EnumerateShows", "0000000fa5a55a55000000010001 53534e5f0100000002", 2},
        {"EnumerateHostsForShow", "0000001aa5a55a40000000020002 53534e5f0100000002 53484f570200044e6f6e00", 3},
        {"EnumerateShowsForHost", "0000001ba5a55a41000000150002 53534e5f0100000002 484f53540200056875624100", 22},
        // ConnectToShow: SHOW "Morning", PASS "pw", HOST "hubA".
        {"ConnectToShow",
         "00000034a5a55a6e000000040004 53534e5f0100000002 53484f570200084d6f726e696e6700 504153530200037077 00"
         "484f53540200056875624100",
         5},
        {"ChangeShow", "00000021a5a55a7b000000030003 53534e5f0100000002 53484f570200024500 504153530200027800", 4002},
        {"EnumerateDirectors", "0000000fa5a55a55000000050001 53534e5f0100000002", 6},
        {"AttachToDirector", "0000001ba5a55a41000000060002 53534e5f0100000002 444e414d02000550726f6400", 7},
        {"AttachAsTalent", "0000000fa5a55a55000000070001 53534e5f0100000002", 8},
        {"PostBusyAllButton", "0000000fa5a55a55000000080001 53534e5f0100000002", 9},
        {"PostDelayDumpButton", "00000018a5a55a42000000090002 53534e5f0100000002 444f574e0100000001", 10},
        {"PostDialKey", "00000018a5a55a420000000a0002 53534e5f0100000002 4b45595f010000000b", 11},
        {"PostDropButton", "00000018a5a55a420000000b0002 53534e5f0100000002 434f4c5f0100000001", 12},
        {"PostHoldButton", "00000018a5a55a420000000c0002 53534e5f0100000002 434f4c5f0100000002", 13},
        {"PostLineButton", "00000021a5a55a7b0000000d0003 53534e5f0100000002 4c494e450100000005 434f4c5f0100000001", 14},
        {"PostMuteButton", "0000000fa5a55a550000000e0001 53534e5f0100000002", 15},
        {"PostNextButton", "0000000fa5a55a550000000f0001 53534e5f0100000002", 16},
        {"PostRecordButton", "0000000fa5a55a55000000100001 53534e5f0100000002", 17},
        {"PostSpeakerButton", "0000000fa5a55a55000000110001 53534e5f0100000002", 18},
        {"PostText",
         "0000002ba5a55a71000000120004 53534e5f0100000002 545459500100000001 4c494e450100000006 544558540200036f6b00",
         19},
        {"PostTransferButton", "0000000fa5a55a55000000130001 53534e5f0100000002", 20},
        {"PostUpdateAll", "0000000fa5a55a55000000140001 53534e5f0100000002", 21},
    };
    // Every show change is refused, so ChangeShow's reply carries 4002 rather than a success.
    ON_CALL(*studio, ChangeShow(_, _)).WillByDefault(::testing::Return(false));
    {
        ::testing::InSequence order;
        EXPECT_CALL(*director, BusyAllButton());
        EXPECT_CALL(*director, DelayDumpButton(true));
        // The key code in the PostDialKey frame must reach the director as the character '#'.
        EXPECT_CALL(*director, DialKey('#'));
        EXPECT_CALL(*director, DropButton(1));
        EXPECT_CALL(*director, HoldButton(2));
        EXPECT_CALL(*director, LineButton(5, 1));
        EXPECT_CALL(*director, MuteButton());
        EXPECT_CALL(*director, NextButton());
        EXPECT_CALL(*director, RecordButton());
        EXPECT_CALL(*director, SpeakerButton());
        EXPECT_CALL(*director, Text(1, 6, ::testing::StrEq("ok")));
        EXPECT_CALL(*director, TransferButton());
        EXPECT_CALL(*director, UpdateAll());
    }
    // AttachToDirector names the director "Prod" and AttachAsTalent names none; both use the show
    // password "pw" and get the same mock director, which then takes the presses.
    EXPECT_CALL(*studio, Attach(true, _, ::testing::StrEq("pw"), ::testing::StrEq("Prod"), true))
        .WillOnce(::testing::Return(directorHandle));
    EXPECT_CALL(*studio, Attach(true, _, ::testing::StrEq("pw"), ::testing::IsNull(), true))
        .WillOnce(::testing::Return(directorHandle));
    RecordingWriter writer;
    // Default options; the writer gathers every record the table writes.
    CAPSessionTable table(writer, SAPSessionOptions{});
    for (const GoldenRequest& request : requests) {
        SCOPED_TRACE(request.name);
        std::string hex = request.hex;
        // Removes the spaces, since Bytes pairs digits by position.
        std::erase(hex, ' ');
        // Each request is read from a fresh memory stream and channel, so a bad frame cannot
        // affect the next one.
        MemoryByteStream stream(Bytes(hex));
        CFramedChannel channel;
        channel.AttachStream(&stream);
        CTaggedRecord record;
        // ReceiveFrame must accept the hand-written frame whole, so a wrong length or a stray
        // digit fails here rather than in the table.
        ASSERT_TRUE(channel.ReceiveFrame(record));
        // No request here ends the session; each must leave the table ready for the next.
        ASSERT_EQ(table.Handle(record), CAPSessionTable::Outcome::Continue);
        const std::vector<CTaggedRecord> answer = writer.Take();
        // Only the last record written is checked, as requests that enumerate write their items
        // before the reply.
        ASSERT_FALSE(answer.empty());
        // Every reply names session 2, the session the first request connected.
        EXPECT_EQ(answer.back().GetInt(tag::SSN), 2);
        EXPECT_EQ(answer.back().GetInt(tag::ENUM), request.expectedCode);
    }
}

TEST(APProtocolTest, ResultTextsAndDialKeys) {
    // For every request number, the success text is its name plus ": Success!" and the text of
    // failure detail 1 starts with its name.
    for (int32_t request = 0; request < kRequestCount; ++request) {
        const std::string name = RequestName(request);
        EXPECT_EQ(std::string(ResultText(SuccessCode(request))), name + ": Success!");
        ASSERT_NE(ResultText(FailureCode(request, 1)), nullptr) << name;
        // rfind from position 0 can only match at the start, so this is a starts-with test.
        EXPECT_EQ(std::string(ResultText(FailureCode(request, 1))).rfind(name + ": ", 0), 0u) << name;
    }
    EXPECT_STREQ(ResultText(1003), "Connect: Invalid password!");
    EXPECT_STREQ(ResultText(14001), "PostLineButton: Not attached to show!");
    // A bad session id has a text of its own, with no request name in front.
    EXPECT_STREQ(ResultText(99001), "Bad session id!");
    // Not every code has a text: 2002 has none, nor has 23, and 22 names no request.
    EXPECT_EQ(ResultText(2002), nullptr);
    EXPECT_EQ(ResultText(23), nullptr);
    EXPECT_EQ(RequestName(22), nullptr);
    EXPECT_EQ(DialKeyChar(0), '0');
    EXPECT_EQ(DialKeyChar(9), '9');
    EXPECT_EQ(DialKeyChar(10), '*');
    EXPECT_EQ(DialKeyChar(11), '#');
    // More than one code can give the same key: 11 and 35 both give '#'.
    EXPECT_EQ(DialKeyChar(35), '#');
    EXPECT_EQ(DialKeyChar(0x141), 'A');
}
