// Tests of the framed record channel over an in-memory stream: golden frame
// bytes, the length and check-word refusals, body parsing, and senders on
// two threads.
#include "foundation/FramedChannel.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "foundation/TaggedRecord.h"
#include "platform/SocketByteOrder.h"
#include "testing/CaseNames.h"
#include "testing/MemoryByteStream.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testing_support::MemoryByteStream;

// The record of id 1000 with "RES_" = 1: 15 wire bytes.
const Bytes kResultOne = {0x00, 0x00, 0x03, 0xE8, 0x00, 0x01, 0x52, 0x45, 0x53, 0x5F, 0x01, 0x00, 0x00, 0x00, 0x01};

// Builds the record that kResultOne spells out byte for byte; the golden-frame test compares sent
// bytes against that table, so the id and the single field have to stay as they are.
CTaggedRecord ResultOne() {
    CTaggedRecord record(16, 16);
    record.SetId(1000);
    EXPECT_TRUE(record.SetIntByName("RES_", 1));
    return record;
}

// A record whose wire form is exactly size bytes (at least 13): one block.
CTaggedRecord RecordOfWireSize(size_t size) {
    CTaggedRecord record(16, 16);
    record.SetId(7);
    // The blob takes every byte beyond the 13 that the id and one blob field cost, and the
    // EXPECT_EQ below confirms the whole wire form lands exactly on size.
    const Bytes block(size - 13, 0xAB);
    EXPECT_TRUE(record.SetBlob(0x424C4B5F, block.size(), block.data()));
    EXPECT_EQ(record.GetWireSize(), size);
    return record;
}

// Builds a frame by hand from any length and check word, so a refusal case can pair a header with
// a body that does not match it; both words are stored big-endian.
Bytes Frame(uint32_t length, uint32_t check, const Bytes& body) {
    Bytes frame(8);
    platform::StoreBig32(frame.data(), length);
    platform::StoreBig32(frame.data() + 4, check);
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

// The well-formed frame for body: its length, then that length XORed with kLengthMask, which is
// the header the channel itself writes.
Bytes Frame(const Bytes& body) {
    const auto length = static_cast<uint32_t>(body.size());
    return Frame(length, length ^ CFramedChannel::kLengthMask, body);
}

// Comparing Writes() with 1 shows that the header and the body leave in a single stream write, not
// in two.
TEST(FramedChannel, SendsLengthCheckWordAndRecordInOneWrite) {
    MemoryByteStream stream;
    CFramedChannel channel;
    channel.AttachStream(&stream);
    ASSERT_TRUE(channel.SendFrame(ResultOne()));
    // The big-endian length 15, which is the size of kResultOne, followed by the check word 15 XOR
    // kLengthMask.
    Bytes expected = {0x00, 0x00, 0x00, 0x0F, 0xA5, 0xA5, 0x5A, 0x55};
    expected.insert(expected.end(), kResultOne.begin(), kResultOne.end());
    EXPECT_EQ(stream.Output(), expected);
    EXPECT_EQ(stream.Writes(), 1);
}

TEST(FramedChannel, ReceivesWhatWasSent) {
    MemoryByteStream sent;
    CFramedChannel sender;
    sender.AttachStream(&sent);
    CTaggedRecord record = ResultOne();
    ASSERT_TRUE(record.SetStringByName("NAME", "Studio 2"));
    ASSERT_TRUE(sender.SendFrame(record));
    // The second frame is exactly kMaxFrameLength bytes long, the largest body that ReceiveFrame
    // accepts.
    ASSERT_TRUE(sender.SendFrame(RecordOfWireSize(CFramedChannel::kMaxFrameLength)));

    MemoryByteStream received(sent.Output());
    CFramedChannel receiver;
    receiver.AttachStream(&received);
    // One record is reused for both receives, so the second frame is read into a record that
    // already holds the first.
    CTaggedRecord copy(16, 16);
    ASSERT_TRUE(receiver.ReceiveFrame(copy));
    EXPECT_EQ(copy.GetId(), 1000u);
    EXPECT_EQ(copy.GetIntByTagString("RES_"), 1);
    EXPECT_STREQ(copy.GetStringByName("NAME"), "Studio 2");
    ASSERT_TRUE(receiver.ReceiveFrame(copy)) << "8192 bytes is the largest frame and accepted";
    EXPECT_EQ(copy.GetFieldLength(0x424C4B5F), CFramedChannel::kMaxFrameLength - 13);
    // With both frames consumed, the next header read finds no bytes and the receive fails.
    EXPECT_FALSE(receiver.ReceiveFrame(copy)) << "the stream has ended";
}

TEST(FramedChannel, FramesAroundTheStackBuffersSizeGoOutWhole) {
    // At this body size, header plus body exactly fill kSmallFrameSize; the loop tries one below,
    // at and one above, so both sides of that boundary must give the same bytes in a single write.
    const size_t largestOnStack = CFramedChannel::kSmallFrameSize - CFramedChannel::kHeaderSize;
    for (const size_t size : {largestOnStack - 1, largestOnStack, largestOnStack + 1}) {
        SCOPED_TRACE(size);
        const CTaggedRecord record = RecordOfWireSize(size);
        Bytes body(size);
        // The expected body comes from Serialize and not from the channel, so Frame(body) is an
        // independent picture of the wire.
        ASSERT_EQ(record.Serialize(body.data(), body.size()), size);
        MemoryByteStream stream;
        CFramedChannel channel;
        channel.AttachStream(&stream);
        ASSERT_TRUE(channel.SendFrame(record));
        EXPECT_EQ(stream.Output(), Frame(body));
        EXPECT_EQ(stream.Writes(), 1);
    }
}

// Frames refused from their header: nothing is allocated or read past the
// failing word, and the record keeps its content.
struct RefusedCase {
    const char* what;
    Bytes input;
    // Counts the reads the stream saw before the refusal: 1 means only the length word was read, 2
    // means the check word was read too, and 3 means the body was reached.
    int reads;
};

class FramedChannelRefusal : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(FramedChannelRefusal, BeforeTheBody) {
    const RefusedCase& c = GetParam();
    MemoryByteStream stream(c.input);
    CFramedChannel channel;
    channel.AttachStream(&stream);
    CTaggedRecord record = ResultOne();
    EXPECT_FALSE(channel.ReceiveFrame(record)) << c.what;
    EXPECT_EQ(stream.Reads(), c.reads) << c.what;
    // RES_ still reading 1 shows that a frame refused from its header leaves the record's earlier
    // content in place.
    EXPECT_EQ(record.GetIntByTagString("RES_"), 1) << c.what << ": the record is untouched";
}

// Lengths above kMaxFrameLength fail after one read, before the check word is read; a wrong check
// word and the lengths 0 and 5 fail only after the second read. A stream cut short fails at the
// read that runs out: inside the length on the first read, right after it on the second, and
// inside the 15-byte body on the third.
INSTANTIATE_TEST_SUITE_P(
    Headers, FramedChannelRefusal,
    ::testing::Values(RefusedCase{"check word not the masked length", Frame(15, 15 ^ 0xA5A55A5B, kResultOne), 2},
                      RefusedCase{"8193 bytes", Frame(Bytes(8193, 0)), 1},
                      RefusedCase{"0x80000000 bytes", Frame(0x80000000, 0x80000000 ^ 0xA5A55A5A, {}), 1},
                      RefusedCase{"0xFFFFFFFF bytes", Frame(0xFFFFFFFF, 0x5A5AA5A5, {}), 1},
                      RefusedCase{"a frame of 0 bytes", Frame({}), 2},
                      RefusedCase{"a frame of 5 bytes", Frame(Bytes(5, 0)), 2},
                      RefusedCase{"the stream ends after the length", Bytes{0, 0, 0, 15}, 2},
                      RefusedCase{"the stream ends inside the length", Bytes{0, 0}, 1},
                      RefusedCase{"the stream ends inside the body", Frame(15, 15 ^ 0xA5A55A5A, {0, 0, 3}), 3}),
    [](const auto& info) { return testing_support::CaseName(info.index, info.param.what); });

// Unlike a header refusal, a body refusal changes the record: the XTRA field added before the
// receive is gone in both cases.
TEST(FramedChannel, ABodyMustParseToExactlyItsLength) {
    struct Case {
        const char* what;
        Bytes body;
        size_t fieldsAfter;
    };
    Bytes longer = kResultOne;
    longer.push_back(0);
    Bytes truncated = kResultOne;
    truncated[5] = 2;  // claims two fields, holds one
    const Case cases[] = {
        {"a record followed by a stray byte", longer, 1},
        {"a record that does not parse: emptied", truncated, 0},
    };
    for (const Case& c : cases) {
        MemoryByteStream stream(Frame(c.body));
        CFramedChannel channel;
        channel.AttachStream(&stream);
        CTaggedRecord record = ResultOne();
        ASSERT_TRUE(record.SetIntByName("XTRA", 5));
        EXPECT_FALSE(channel.ReceiveFrame(record)) << c.what;
        // With a stray byte, the record holds the one field parsed from the body and the receive
        // still fails; a body that does not parse leaves zero fields.
        EXPECT_EQ(record.GetFieldCount(), c.fieldsAfter) << c.what;
        EXPECT_FALSE(record.HasTag("XTRA")) << c.what;
    }
}

TEST(FramedChannel, RefusesToSendARecordLargerThanAFrame) {
    MemoryByteStream stream;
    CFramedChannel channel;
    channel.AttachStream(&stream);
    // A record one byte above kMaxFrameLength is refused before anything is written, as Writes()
    // staying at 0 shows.
    EXPECT_FALSE(channel.SendFrame(RecordOfWireSize(CFramedChannel::kMaxFrameLength + 1)));
    EXPECT_EQ(stream.Writes(), 0);
}

// With no stream attached, both calls fail and the record keeps its field.
TEST(FramedChannel, WithoutAStreamNothingHappens) {
    CFramedChannel channel;
    CTaggedRecord record = ResultOne();
    EXPECT_FALSE(channel.SendFrame(record));
    EXPECT_FALSE(channel.ReceiveFrame(record));
    EXPECT_EQ(record.GetIntByTagString("RES_"), 1);
}

TEST(FramedChannel, SendersOnTwoThreadsNeverInterleaveFrames) {
    MemoryByteStream stream;
    CFramedChannel channel;
    channel.AttachStream(&stream);
    constexpr int kPerThread = 500;
    // Each thread sends 500 records of wire sizes 100 to 599 under its own id, so frames of
    // unequal sizes race for the one channel.
    auto send = [&](uint32_t id) {
        for (int i = 0; i < kPerThread; ++i) {
            CTaggedRecord record = RecordOfWireSize(100 + static_cast<size_t>(i));
            record.SetId(id);
            EXPECT_TRUE(channel.SendFrame(record));
        }
    };
    std::thread first(send, 1);
    std::thread second(send, 2);
    first.join();
    second.join();

    MemoryByteStream replay(stream.Output());
    CFramedChannel reader;
    reader.AttachStream(&replay);
    // Counts are kept by id: slot 1 for the first thread and slot 2 for any other id, so a garbled
    // id would also land in slot 2; slot 0 stays unused.
    int frames[3] = {};
    CTaggedRecord record(16, 16);
    // Reading stops at the first frame that fails, so a torn frame would cut both counts short.
    while (reader.ReceiveFrame(record))
        ++frames[record.GetId() == 1 ? 1 : 2];
    EXPECT_EQ(frames[1], kPerThread);
    EXPECT_EQ(frames[2], kPerThread);
    // The reader ending exactly at the end of the output shows that no stray bytes sit between or
    // after the frames.
    EXPECT_EQ(replay.Position(), stream.Output().size());
}

}  // namespace
