// Tests of the framed channel over a director-console TCP connection on
// 127.0.0.1: frames both ways at once, refused frames from a raw peer, a peer
// that closes mid-frame and a peer that stops reading.
#include "objects/net/CAPConnStream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "foundation/TaggedRecord.h"
#include "platform/SocketByteOrder.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr auto kWatchdog = std::chrono::seconds(20);

// A listener on a free port, a console-side socket connected to it, and the
// accepted connection as the hub's stream with its channel.
class ConsoleConnection : public ::testing::Test {
protected:
    void SetUp() override {
        CSockAddr any;
        any.Set(0x7F000001, 0);
        ASSERT_EQ(m_listener.Listen(any), 0);
        platform::SockAddrIn local;
        // Port 0 asked the system for a free port; the real port is read back here before the
        // console connects.
        ASSERT_EQ(platform::GetLocalAddress(m_listener.GetHandle(), &local), 0);
        ASSERT_EQ(m_console.Connect("127.0.0.1", platform::NetToHost16(local.port)), 0);
        CSockAddr peer;
        // Accept runs after Connect on the same thread; the pending connection waits in the listen
        // backlog until then.
        ASSERT_EQ(m_listener.Accept(&m_stream, &peer), 0);
        m_channel.AttachStream(&m_stream);
        m_consoleChannel.AttachStream(&m_console);
    }

    void ConsoleSends(const Bytes& bytes) {
        ASSERT_EQ(m_console.Send(bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
    }

    static Bytes Frame(uint32_t length, uint32_t check, Bytes body) {
        // Eight header bytes come first, the body length and then a check word, both big-endian,
        // followed by the body.
        Bytes frame(8);
        platform::StoreBig32(frame.data(), length);
        platform::StoreBig32(frame.data() + 4, check);
        frame.insert(frame.end(), body.begin(), body.end());
        return frame;
    }

    static CTaggedRecord Record(uint32_t id, size_t blockBytes) {
        CTaggedRecord record(16, 16);
        record.SetId(id);
        const Bytes block(blockBytes, static_cast<uint8_t>(id));
        EXPECT_TRUE(record.SetBlob(0x424C4B5F, block.size(), block.data()));
        return record;
    }

    CTcpListenSocket m_listener;
    // The console's end of the connection, and the hub's.
    CAPConnStream m_console;
    CFramedChannel m_consoleChannel;
    CAPConnStream m_stream;
    CFramedChannel m_channel;
};

TEST_F(ConsoleConnection, FramesTravelBothWaysAtOnce) {
    CFramedChannel& console = m_consoleChannel;
    constexpr uint32_t kFrames = 300;

    // The hub writes notifications while it reads the console's requests.
    auto notifying = std::async(std::launch::async, [&] {
        for (uint32_t id = 1; id <= kFrames; ++id) {
            if (!m_channel.SendFrame(Record(id, 8000)))
                return false;
        }
        return true;
    });
    auto requesting = std::async(std::launch::async, [&] {
        for (uint32_t id = 1; id <= kFrames; ++id) {
            if (!console.SendFrame(Record(id, 100)))
                return false;
        }
        return true;
    });
    CTaggedRecord request(16, 16);
    for (uint32_t id = 1; id <= kFrames; ++id) {
        ASSERT_TRUE(m_channel.ReceiveFrame(request));
        ASSERT_EQ(request.GetId(), id);
    }
    CTaggedRecord notification(16, 16);
    for (uint32_t id = 1; id <= kFrames; ++id) {
        ASSERT_TRUE(console.ReceiveFrame(notification));
        ASSERT_EQ(notification.GetId(), id);
        ASSERT_EQ(notification.GetFieldLength(0x424C4B5F), 8000u);
    }
    // The writers are checked only after the reads, and with the watchdog, so a stuck writer fails
    // the test instead of hanging it.
    ASSERT_EQ(notifying.wait_for(kWatchdog), std::future_status::ready);
    ASSERT_EQ(requesting.wait_for(kWatchdog), std::future_status::ready);
    EXPECT_TRUE(notifying.get());
    EXPECT_TRUE(requesting.get());
    // After the 300 requests nothing is left unread on the hub's end.
    EXPECT_FALSE(m_stream.Poll());
}

TEST_F(ConsoleConnection, LargestFrameAcceptedAndOneMoreRefused) {
    // 8192 - 13 block bytes give a serialized record of exactly 8192 bytes, which the next line
    // checks.
    const CTaggedRecord largest = Record(1, 8192 - 13);
    ASSERT_EQ(largest.GetWireSize(), 8192u);
    Bytes wire(8192);
    ASSERT_EQ(largest.Serialize(wire.data(), wire.size()), wire.size());
    // The check word is the length XORed with 0xA5A55A5A. The second frame is one byte over 8192
    // and is refused even though its check word is right.
    ConsoleSends(Frame(8192, 8192 ^ 0xA5A55A5A, wire));
    ConsoleSends(Frame(8193, 8193 ^ 0xA5A55A5A, Bytes(8193, 0)));
    CTaggedRecord record(16, 16);
    EXPECT_TRUE(m_channel.ReceiveFrame(record));
    EXPECT_EQ(record.GetId(), 1u);
    EXPECT_FALSE(m_channel.ReceiveFrame(record));
}

TEST_F(ConsoleConnection, ABadCheckWordIsRefused) {
    // The check word equals the length instead of the XORed value, so the header is refused and
    // the body stays in the socket.
    ConsoleSends(Frame(15, 15, Bytes(15, 0)));
    CTaggedRecord record(16, 16);
    EXPECT_FALSE(m_channel.ReceiveFrame(record));
    EXPECT_TRUE(m_stream.Poll()) << "the refused body is still unread";
}

TEST_F(ConsoleConnection, AnEmptyFrameIsRefused) {
    // A zero length with a valid check word is refused. The record keeps its KEEP field, so a
    // refused frame leaves the target untouched.
    ConsoleSends(Frame(0, 0xA5A55A5A, {}));
    CTaggedRecord record(16, 16);
    ASSERT_TRUE(record.SetIntByName("KEEP", 1));
    EXPECT_FALSE(m_channel.ReceiveFrame(record));
    EXPECT_EQ(record.GetIntByTagString("KEEP"), 1);
}

TEST_F(ConsoleConnection, APeerThatClosesMidFrameEndsTheRead) {
    // Only the four length bytes of a header that announces 15 bytes, then the console closes.
    ConsoleSends({0x00, 0x00, 0x00, 0x0F});
    ASSERT_EQ(m_console.Close(), 0);
    CTaggedRecord record(16, 16);
    EXPECT_FALSE(m_channel.ReceiveFrame(record));
    EXPECT_TRUE(m_stream.Poll()) << "the close itself is readable";
}

TEST_F(ConsoleConnection, APeerThatStopsReadingFailsTheWriteInBoundedTime) {
    // With a 200 ms write deadline and a console that never reads, the buffers fill and some
    // SendFrame must fail. The cap of 100000 ends the loop if none does.
    m_stream.SetWriteTimeout(200);
    const CTaggedRecord notification = Record(9, 8000);
    auto writing = std::async(std::launch::async, [&] {
        int sent = 0;
        while (m_channel.SendFrame(notification) && sent < 100000)
            ++sent;
        return sent;
    });
    ASSERT_EQ(writing.wait_for(kWatchdog), std::future_status::ready) << "the writer is stuck";
    EXPECT_LT(writing.get(), 100000) << "the console never read, yet every write succeeded";
}

}  // namespace
