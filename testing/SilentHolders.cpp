// An attacker that holds silent connections and reopens them as they close.
#include "testing/SilentHolders.h"

#include <chrono>
#include <memory>

namespace testing_support {

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
// Milliseconds given to ConnectSocketWithin as the bound on one connect attempt.
constexpr int kConnectMs = 1000;
// How long DropClosed waits for data when every slot holds a connection; with any slot empty it
// polls instead, so that Reopen runs again at once.
constexpr int kWaitMs = 10;

}  // namespace

SilentHolders::SilentHolders(uint32_t from, uint16_t port, size_t count)
    : m_from(from), m_port(port), m_sockets(count, platform::kInvalidSocket) {
    (void)platform::SocketsStartup(0x0101);
    // The thread starts only after m_sockets has been sized, because Run reads it straight away.
    m_thread = std::thread([this] { Run(); });
}

SilentHolders::~SilentHolders() {
    // Run checks the flag once per round of Reopen and DropClosed, so the join can wait for up to
    // one connect bound plus one readable wait.
    m_bStop = true;
    m_thread.join();
    // The sockets are closed only after the join, because m_sockets belongs to the thread until it
    // has ended.
    for (platform::SocketHandle socket : m_sockets) {
        if (socket != platform::kInvalidSocket)
            (void)platform::CloseSocket(socket);
    }
    (void)platform::SocketsCleanup();
}

void SilentHolders::Run() {
    while (!m_bStop.load()) {
        Reopen();
        DropClosed();
    }
}

void SilentHolders::Reopen() {
    for (platform::SocketHandle& socket : m_sockets) {
        if (socket != platform::kInvalidSocket)
            continue;
        // One at a time, as a burst beyond the listener's backlog would wait for the SYN to be sent again.
        socket = Connect();
        // A failed connect leaves the slot empty, and Run tries it again on its next round.
        if (socket == platform::kInvalidSocket)
            return;
        // The count is raised under the mutex so that AwaitOpened cannot test its predicate
        // between the increment and the notify and so miss the wake.
        std::lock_guard hold(m_openedMutex);
        ++m_nOpened;
        m_opened.notify_all();
        return;
    }
}

bool SilentHolders::AwaitOpened(uint64_t count) {
    std::unique_lock hold(m_openedMutex);
    // The count is cumulative and not the number now open: with two slots, one close followed by
    // one reopen makes Opened three.
    return m_opened.wait_for(hold, std::chrono::seconds(10), [&] { return m_nOpened.load() >= count; });
}

platform::SocketHandle SilentHolders::Connect() const {
    const platform::SocketHandle socket = platform::OpenSocket(platform::SocketKind::Stream);
    if (socket == platform::kInvalidSocket)
        return socket;
    // Binding to m_from with port zero lets the system choose the port while every connection
    // still leaves from the chosen address.
    if (platform::BindSocket(socket, platform::MakeSockAddrIn(m_from, 0)) == 0 &&
        platform::ConnectSocketWithin(socket, platform::MakeSockAddrIn(kLoopback, m_port), kConnectMs) == 0)
        return socket;
    (void)platform::CloseSocket(socket);
    return platform::kInvalidSocket;
}

void SilentHolders::DropClosed() {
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
    // When no socket becomes readable within the wait, or the wait fails, every slot is left as it
    // is.
    if (platform::WaitAnyReadable(open.data(), ready.get(), open.size(), waitMs) <= 0)
        return;
    for (platform::SocketHandle& socket : m_sockets) {
        char bytes[512];
        // A slot is closed only when its socket is readable now and ReceiveBytes returns zero or
        // less, which is how a closed or reset connection reads; any data the server sent is read
        // and thrown away.
        if (socket == platform::kInvalidSocket || platform::WaitReadable(socket, 0) <= 0 ||
            platform::ReceiveBytes(socket, bytes, sizeof bytes) > 0)
            continue;
        (void)platform::CloseSocket(socket);
        socket = platform::kInvalidSocket;
    }
}

}  // namespace testing_support
