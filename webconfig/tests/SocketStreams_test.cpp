// An answer sent as the client's socket takes it: its header with the body's length, the page,
// then a file streamed after it, whole and in order however often the socket is full; a file that
// changed while it was sent; a page beyond its limit; a client that is gone.
#include "webconfig/SocketStreams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace webconfig {
namespace {

// A connection over loopback: the sending end non-blocking with small buffers on both ends, so
// that the socket is full after a few kilobytes until the receiving end reads.
class Connection {
public:
    Connection() {
        const platform::SocketHandle listener = platform::OpenSocket(platform::SocketKind::Stream);
        platform::SockAddrIn bound;
        EXPECT_EQ(0, platform::BindSocket(listener, platform::MakeSockAddrIn(0x7f000001, 0)));
        EXPECT_EQ(0, platform::ListenSocket(listener, 1));
        EXPECT_EQ(0, platform::GetLocalAddress(listener, &bound));
        EXPECT_EQ(0, platform::SetReceiveBufferSize(m_receiver, 4096));
        EXPECT_EQ(0, platform::ConnectSocket(m_receiver, bound));
        m_sender = platform::AcceptSocket(listener, nullptr);
        platform::CloseSocket(listener);
        EXPECT_EQ(0, platform::SetSendBufferSize(m_sender, 4096));
        EXPECT_EQ(0, platform::SetBlocking(m_sender, false));
    }
    ~Connection() {
        platform::CloseSocket(m_sender);
        CloseReceiver();
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    platform::SocketHandle Sender() const { return m_sender; }
    // Reads what has come within a short while; false once the sender closed.
    bool ReadSome(std::string* bytes) {
        char buffer[8192];
        if (platform::WaitReadable(m_receiver, 100) <= 0)
            return true;
        const int count = platform::ReceiveBytes(m_receiver, buffer, sizeof buffer);
        bytes->append(buffer, static_cast<size_t>(std::max(count, 0)));
        return count > 0;
    }
    void CloseReceiver() {
        platform::CloseSocket(m_receiver);
        m_receiver = platform::kInvalidSocket;
    }

private:
    platform::SocketHandle m_receiver = platform::OpenSocket(platform::SocketKind::Stream);
    platform::SocketHandle m_sender = platform::kInvalidSocket;
};

OpenFile FileOf(const std::string& content) {
    OpenFile file(std::tmpfile());
    EXPECT_EQ(content.size(), std::fwrite(content.data(), 1, content.size(), file.get()));
    EXPECT_EQ(0, std::fflush(file.get()));
    return file;
}

// Bytes that differ from their neighbours, so that a piece lost, sent twice or out of order shows.
std::string Varied(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 % 251);
    return bytes;
}

// Sends the answer until it is sent, failed or 20 s have passed, reading what comes meanwhile;
// what came in all once the sender closed.
struct Outcome {
    SocketPageOutput::Progress progress = SocketPageOutput::Progress::kMore;
    int full = 0;  // the times the socket took no more
    std::string received;
};
Outcome SendAll(Connection& connection, SocketPageOutput& output) {
    Outcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((outcome.progress = output.Send()) == SocketPageOutput::Progress::kMore &&
           std::chrono::steady_clock::now() < deadline) {
        ++outcome.full;
        EXPECT_TRUE(connection.ReadSome(&outcome.received));
    }
    platform::ShutdownSocket(connection.Sender(), platform::ShutdownDirection::Send);
    while (connection.ReadSome(&outcome.received) && std::chrono::steady_clock::now() < deadline) {
    }
    return outcome;
}

TEST(SocketPageOutput, SendsThePageThenTheFileWholeAsTheSocketTakesThemAfterTheirLength) {
    Connection connection;
    SocketPageOutput output(connection.Sender());
    const std::string page = Varied(100000);
    const std::string file = Varied(3 * SocketPageOutput::kMostPerSend + 12345);
    output.Begin("HTTP/1.0 200 OK\r\n");
    ASSERT_TRUE(output.Write(page.substr(0, 10)));
    ASSERT_TRUE(output.Write(page.substr(10)));
    output.WriteFile(FileOf(file), file.size());

    const Outcome outcome = SendAll(connection, output);
    ASSERT_EQ(SocketPageOutput::Progress::kSent, outcome.progress);
    EXPECT_GT(outcome.full, 10) << "the socket was full again and again";
    const std::string expected = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(page.size() + file.size()) +
                                 "\r\n\r\n" + page + file;
    EXPECT_TRUE(outcome.received == expected) << outcome.received.size() << " bytes of " << expected.size();
    EXPECT_EQ(expected.size(), output.Sent());
}

// A file is sent to the length it had when it was opened, which the header states: one that grew
// since is sent to that length, one that shrank fails, so that its client sees an answer shorter
// than it was told.
TEST(SocketPageOutput, AFileThatChangedWhileItWasSentIsSentToItsStatedLengthOrFails) {
    const struct {
        const char* name;
        size_t stated;
        size_t onDisk;
        SocketPageOutput::Progress progress;
    } cases[] = {{"grew", 100000, 150000, SocketPageOutput::Progress::kSent},
                 {"shrank", 100000, 60000, SocketPageOutput::Progress::kFailed}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Connection connection;
        SocketPageOutput output(connection.Sender());
        const std::string file = Varied(test.onDisk);
        output.Begin("HTTP/1.0 200 OK\r\n");
        output.WriteFile(FileOf(file), test.stated);
        const Outcome outcome = SendAll(connection, output);
        EXPECT_EQ(test.progress, outcome.progress);
        const std::string header = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(test.stated) + "\r\n\r\n";
        EXPECT_TRUE(outcome.received == header + file.substr(0, std::min(test.stated, test.onDisk)))
            << outcome.received.size() << " bytes";
    }
}

// A page beyond its limit is refused; once discarded, another answer takes its place; a client
// that is gone fails the send.
TEST(SocketPageOutput, APageBeyondItsLimitIsRefusedAndAClientThatIsGoneFails) {
    Connection connection;
    SocketPageOutput output(connection.Sender());
    output.Begin("HTTP/1.0 200 ok\r\n");
    EXPECT_TRUE(output.Write(std::string(SocketPageOutput::kMostHeld - 1, 'p')));
    EXPECT_FALSE(output.TooLarge());
    EXPECT_TRUE(output.Write("p")) << "exactly the limit";
    EXPECT_FALSE(output.Write("p"));
    EXPECT_TRUE(output.TooLarge());
    EXPECT_FALSE(output.Write("")) << "and nothing after it";

    output.Discard();
    EXPECT_FALSE(output.TooLarge());
    output.Begin("HTTP/1.0 500 Internal Server Error\r\n");
    ASSERT_TRUE(output.Write("too large"));
    ASSERT_EQ(SocketPageOutput::Progress::kSent, output.Send());
    const std::string expected = "HTTP/1.0 500 Internal Server Error\r\nContent-Length: 9\r\n\r\ntoo large";
    std::string received;
    for (int i = 0; i < 50 && received.size() < expected.size(); ++i)
        ASSERT_TRUE(connection.ReadSome(&received));
    EXPECT_EQ(expected, received);

    Connection gone;
    SocketPageOutput unsent(gone.Sender());
    ASSERT_TRUE(unsent.Write(std::string(SocketPageOutput::kMostHeld, 'p')));
    gone.CloseReceiver();
    SocketPageOutput::Progress progress = SocketPageOutput::Progress::kMore;
    // Each time the socket has room again, or has ended, or after a while.
    for (int i = 0; i < 100 && progress == SocketPageOutput::Progress::kMore; ++i) {
        (void)platform::WaitWritable(gone.Sender(), 100);
        progress = unsent.Send();
    }
    EXPECT_EQ(SocketPageOutput::Progress::kFailed, progress);
}

}  // namespace
}  // namespace webconfig
