// An attacker that holds a server's places and reopens its connections as they close.
#include "testing/PlaceHolders.h"

#include "platform/Clock.h"
#include "testing/BoundedWait.h"

#include <chrono>
#include <memory>

namespace testing_support {

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
// A connection whose opening the server's backlog holds up is given up and tried again.
constexpr int kConnectMs = 200;
constexpr int kWaitMs = 10;

}  // namespace

PlaceHolders::PlaceHolders(SHoldingPlan plan)
    : m_plan(std::move(plan)), m_sockets(m_plan.addresses.size() * m_plan.each, platform::kInvalidSocket) {
    (void)platform::SocketsStartup(0x0101);
    m_thread = std::thread([this] { Run(); });
}

PlaceHolders::PlaceHolders(uint16_t port, std::vector<uint32_t> addresses, size_t each)
    : PlaceHolders(SHoldingPlan{port, std::move(addresses), each, {}, {}, 1000}) {}

PlaceHolders::~PlaceHolders() {
    m_bStop = true;
    m_thread.join();
    for (platform::SocketHandle socket : m_sockets) {
        if (socket != platform::kInvalidSocket)
            (void)platform::CloseSocket(socket);
    }
    (void)platform::SocketsCleanup();
}

bool PlaceHolders::AwaitOpened(uint64_t count) const {
    return BecomesTrue([&] { return Opened() >= count; });
}

void PlaceHolders::Run() {
    while (!m_bStop.load()) {
        Reopen();
        KeepAlive();
        DropClosed();
    }
}

void PlaceHolders::Reopen() {
    for (size_t i = 0; i < m_sockets.size(); ++i) {
        platform::SocketHandle& socket = m_sockets[i];
        if (socket != platform::kInvalidSocket)
            continue;
        // One at a time, as a burst beyond the listener's backlog would wait for the SYN to be sent again.
        socket = Connect(m_plan.addresses[i % m_plan.addresses.size()]);
        if (socket == platform::kInvalidSocket)
            return;
        ++m_nOpened;
        if (!m_plan.onOpen.empty())
            (void)platform::SendBytes(socket, m_plan.onOpen.data(), m_plan.onOpen.size());
        return;
    }
}

platform::SocketHandle PlaceHolders::Connect(uint32_t from) const {
    const platform::SocketHandle socket = platform::OpenSocket(platform::SocketKind::Stream);
    if (socket == platform::kInvalidSocket)
        return socket;
    if (platform::BindSocket(socket, platform::MakeSockAddrIn(from, 0)) == 0 &&
        platform::ConnectSocketWithin(socket, platform::MakeSockAddrIn(kLoopback, m_plan.port), kConnectMs) == 0)
        return socket;
    (void)platform::CloseSocket(socket);
    return platform::kInvalidSocket;
}

void PlaceHolders::KeepAlive() {
    const uint64_t now = platform::SystemMonotonicMs();
    if (m_plan.keepAlive.empty() || now - m_lastKeepAliveMs < static_cast<uint64_t>(m_plan.keepAliveMs))
        return;
    m_lastKeepAliveMs = now;
    for (platform::SocketHandle socket : m_sockets) {
        if (socket != platform::kInvalidSocket)
            (void)platform::SendBytes(socket, m_plan.keepAlive.data(), m_plan.keepAlive.size());
    }
}

void PlaceHolders::DropClosed() {
    std::vector<platform::SocketHandle> open;
    for (platform::SocketHandle socket : m_sockets) {
        if (socket != platform::kInvalidSocket)
            open.push_back(socket);
    }
    if (open.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the server is not there
        return;
    }
    // Waits only while every connection is open.
    const int waitMs = open.size() < m_sockets.size() ? 0 : kWaitMs;
    const std::unique_ptr<bool[]> ready = std::make_unique<bool[]>(open.size());
    if (platform::WaitAnyReadable(open.data(), ready.get(), open.size(), waitMs) <= 0)
        return;
    for (platform::SocketHandle& socket : m_sockets) {
        char bytes[512];
        if (socket == platform::kInvalidSocket || platform::WaitReadable(socket, 0) <= 0 ||
            platform::ReceiveBytes(socket, bytes, sizeof bytes) > 0)
            continue;
        (void)platform::CloseSocket(socket);
        socket = platform::kInvalidSocket;
    }
}

}  // namespace testing_support
