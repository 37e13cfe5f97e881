// A flood of silent connections from fresh loopback addresses, and an honest client beside it.
#include "testing/ConnectFlood.h"

#include "platform/Socket.h"
#include "testing/BoundedWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

namespace testing_support {

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
// A connect that the server's full queue holds up is given up and made again, so that the
// thread sees its stop in time.
constexpr int kConnectMs = 200;
constexpr int kReadWaitMs = 50;

platform::SocketHandle ConnectFrom(uint32_t from, uint16_t port, int withinMs) {
    const platform::SocketHandle socket = platform::OpenSocket(platform::SocketKind::Stream);
    if (socket == platform::kInvalidSocket)
        return socket;
    if (platform::BindSocket(socket, platform::MakeSockAddrIn(from, 0)) == 0 &&
        platform::ConnectSocketWithin(socket, platform::MakeSockAddrIn(kLoopback, port), withinMs) == 0)
        return socket;
    (void)platform::CloseSocket(socket);
    return platform::kInvalidSocket;
}

// Reads what the service says until `prompt` comes or it closes, within the time left.
Seen ReadAnswer(platform::SocketHandle socket, const std::string& prompt, const std::vector<std::string>& refusals,
                const std::function<int()>& leftMs) {
    std::string heard;
    char bytes[512];
    while (platform::WaitReadable(socket, leftMs()) > 0) {
        const int count = platform::ReceiveBytes(socket, bytes, sizeof bytes);
        if (count <= 0)
            return std::find(refusals.begin(), refusals.end(), heard) != refusals.end() ? Seen::ToldWhy : Seen::Nothing;
        heard.append(bytes, static_cast<size_t>(count));
        if (heard.find(prompt) != std::string::npos)
            return Seen::LetIn;
    }
    return Seen::Nothing;
}

std::chrono::milliseconds Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace

ConnectFlood::ConnectFlood(uint16_t port, size_t threads, uint32_t freshFrom) : m_port(port), m_nextFresh(freshFrom) {
    (void)platform::SocketsStartup(0x0101);
    for (size_t i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { Run(); });
}

ConnectFlood::~ConnectFlood() {
    m_bStop = true;
    for (std::thread& thread : m_threads)
        thread.join();
    (void)platform::SocketsCleanup();
}

uint32_t ConnectFlood::NextAddress() {
    // Skips the host parts 0 and 255 of each /24.
    for (;;) {
        const uint32_t address = m_nextFresh.fetch_add(1);
        if ((address & 0xFF) != 0 && (address & 0xFF) != 0xFF)
            return address;
    }
}

void ConnectFlood::Run() {
    while (!m_bStop.load()) {
        const platform::SocketHandle socket = ConnectFrom(NextAddress(), m_port, kConnectMs);
        if (socket == platform::kInvalidSocket)
            continue;
        ++m_nOpened;
        char bytes[512];
        while (!m_bStop.load()) {
            const int ready = platform::WaitReadable(socket, kReadWaitMs);
            if (ready < 0 || (ready > 0 && platform::ReceiveBytes(socket, bytes, sizeof bytes) <= 0))
                break;
        }
        (void)platform::CloseSocket(socket);
    }
}

SAnswer AwaitTextAnswer(uint16_t port, uint32_t from, const std::string& prompt,
                        const std::vector<std::string>& refusals) {
    SAnswer answer;
    const platform::SocketHandle socket = ConnectFrom(
        from, port, static_cast<int>(std::chrono::milliseconds(kConnectBound).count()));
    if (socket == platform::kInvalidSocket)
        return answer;
    const auto made = std::chrono::steady_clock::now();
    auto leftMs = [&] { return static_cast<int>(std::max<int64_t>(0, (kAnswerBound - Since(made)).count())); };
    answer.seen = ReadAnswer(socket, prompt, refusals, leftMs);
    answer.took = Since(made);
    (void)platform::CloseSocket(socket);
    return answer;
}

SFloodFigures HonestTriesBesideAConnectFlood(uint16_t port, uint32_t from, const HonestTry& honestTry) {
    SFloodFigures figures;
    const ConnectFlood flood(port, kFloodThreads, 0x7F010001);  // 127.1.0.1 and up
    // Under way once each thread has a connection open, and its first ones have been turned away
    // where the places are fewer.
    if (!BecomesTrue([&] { return flood.Opened() >= kFloodThreads; }))
        return figures;
    std::this_thread::sleep_for(kAnswerBound);
    const uint64_t openedBefore = flood.Opened();
    for (int i = 0; i < kHonestTries; ++i) {
        const SAnswer answer = honestTry(from);
        figures.longest = std::max(figures.longest, answer.took);
        const bool inTime = answer.took <= kAnswerBound;
        figures.letIn += inTime && answer.seen == Seen::LetIn ? 1 : 0;
        figures.toldWhy += inTime && answer.seen == Seen::ToldWhy ? 1 : 0;
        figures.nothing += inTime && answer.seen != Seen::Nothing ? 0 : 1;
    }
    figures.floodOpened = flood.Opened() - openedBefore;
    return figures;
}

void SFloodFigures::Record() const {
    ::testing::Test::RecordProperty("LetIn", letIn);
    ::testing::Test::RecordProperty("ToldWhy", toldWhy);
    ::testing::Test::RecordProperty("Nothing", nothing);
    ::testing::Test::RecordProperty("LongestMs", static_cast<int>(longest.count()));
    ::testing::Test::RecordProperty("FloodConnections", static_cast<int>(floodOpened));
}

}  // namespace testing_support
