// An answer sent as the client's socket takes it: the page, then a file streamed after it, whole
// and in order however often the socket is full; a page beyond its limit; a client that is gone.
#include "webconfig/SocketStreams.h"

#include <gtest/gtest.h>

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

TEST(SocketPageOutput, SendsThePageThenTheFileWholeAsTheSocketTakesThem) {
    Connection connection;
    SocketPageOutput output(connection.Sender());
    const std::string page = "HTTP/1.0 200 OK\r\n\r\n" + Varied(100000);
    const std::string file = Varied(3 * SocketPageOutput::kMostPerSend + 12345);
    ASSERT_TRUE(output.Write(page.substr(0, 10)));
    ASSERT_TRUE(output.Write(page.substr(10)));
    output.WriteFile(FileOf(file));

    std::string received;
    int full = 0;  // the times the socket took no more
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    SocketPageOutput::Progress progress;
    while ((progress = output.Send()) == SocketPageOutput::Progress::kMore &&
           std::chrono::steady_clock::now() < deadline) {
        ++full;
        ASSERT_TRUE(connection.ReadSome(&received));
    }
    ASSERT_EQ(SocketPageOutput::Progress::kSent, progress);
    EXPECT_GT(full, 10) << "the socket was full again and again";
    platform::ShutdownSocket(connection.Sender(), platform::ShutdownDirection::Send);
    while (connection.ReadSome(&received) && std::chrono::steady_clock::now() < deadline) {
    }
    EXPECT_TRUE(received == page + file) << received.size() << " bytes of " << page.size() + file.size();
}

TEST(SocketPageOutput, APageBeyondItsLimitIsRefusedAndAClientThatIsGoneFails) {
    Connection connection;
    SocketPageOutput output(connection.Sender());
    EXPECT_TRUE(output.Write(std::string(SocketPageOutput::kMostHeld - 1, 'p')));
    EXPECT_FALSE(output.TooLarge());
    EXPECT_TRUE(output.Write("p")) << "exactly the limit";
    EXPECT_FALSE(output.Write("p"));
    EXPECT_TRUE(output.TooLarge());
    EXPECT_FALSE(output.Write("")) << "and nothing after it";

    connection.CloseReceiver();
    SocketPageOutput::Progress progress = SocketPageOutput::Progress::kMore;
    // Each time the socket has room again, or has ended, or after a while.
    for (int i = 0; i < 100 && progress == SocketPageOutput::Progress::kMore; ++i) {
        (void)platform::WaitWritable(connection.Sender(), 100);
        progress = output.Send();
    }
    EXPECT_EQ(SocketPageOutput::Progress::kFailed, progress);
}

}  // namespace
}  // namespace webconfig
