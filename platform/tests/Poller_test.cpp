// Tests of the poller: a socket is reported for what it is watched for, with
// its token, a closed peer shows as ready, and a wait is woken from another
// thread.
#include "platform/Poller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/Socket.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

// A connected pair of loopback stream sockets.
class SocketPair {
public:
    SocketPair() {
        const platform::SocketHandle listener = platform::OpenSocket(platform::SocketKind::Stream);
        platform::SockAddrIn bound;
        if (platform::BindSocket(listener, platform::MakeSockAddrIn(kLoopback, 0)) == 0 &&
            platform::ListenSocket(listener, 1) == 0 && platform::GetLocalAddress(listener, &bound) == 0) {
            client = platform::OpenSocket(platform::SocketKind::Stream);
            if (platform::ConnectSocket(client, bound) == 0)
                server = platform::AcceptSocket(listener, nullptr);
        }
        platform::CloseSocket(listener);
    }
    ~SocketPair() {
        platform::CloseSocket(client);
        platform::CloseSocket(server);
    }

    platform::SocketHandle client = platform::kInvalidSocket;
    platform::SocketHandle server = platform::kInvalidSocket;
};

TEST(PollerTest, ReportsTheSocketsReadyWithTheirTokens) {
    platform::Poller poller;
    ASSERT_TRUE(poller.IsOpen());
    SocketPair quiet, talking, closing;
    ASSERT_NE(closing.server, platform::kInvalidSocket);
    ASSERT_TRUE(poller.Add(quiet.server, platform::Poller::Interest::Read, 1));
    ASSERT_TRUE(poller.Add(talking.server, platform::Poller::Interest::Read, 2));
    ASSERT_TRUE(poller.Add(closing.server, platform::Poller::Interest::Read, 3));
    std::vector<uint64_t> ready;
    EXPECT_EQ(poller.Wait(ready, 0), 0);
    ASSERT_EQ(platform::SendBytes(talking.client, "x", 1), 1);
    platform::ShutdownSocket(closing.client, platform::ShutdownDirection::Send);
    std::vector<uint64_t> seen;
    while (seen.size() < 2 && poller.Wait(ready, 5000) > 0)
        seen.insert(seen.end(), ready.begin(), ready.end());
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<uint64_t>{2, 3}));
    // A socket watched for writing is ready while its buffer has room; one removed is not reported.
    ASSERT_TRUE(poller.Change(quiet.server, platform::Poller::Interest::Write, 7));
    poller.Remove(talking.server);
    poller.Remove(closing.server);
    EXPECT_EQ(poller.Wait(ready, 5000), 1);
    EXPECT_EQ(ready, std::vector<uint64_t>{7});
}

TEST(PollerTest, AWaitIsWokenFromAnotherThread) {
    platform::Poller poller;
    ASSERT_TRUE(poller.IsOpen());
    std::vector<uint64_t> ready;
    std::thread waker([&poller] { poller.Wake(); });
    EXPECT_EQ(poller.Wait(ready, 30000), 0);
    EXPECT_TRUE(ready.empty());
    waker.join();
    // A wake before the wait ends the next wait.
    poller.Wake();
    EXPECT_EQ(poller.Wait(ready, 30000), 0);
}

}  // namespace
