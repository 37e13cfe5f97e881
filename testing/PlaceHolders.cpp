// An attacker that holds a server's places and reopens its connections as they close.
#include "testing/PlaceHolders.h"

#include "platform/Clock.h"
#include "testing/BoundedWait.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace testing_support {

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
// A connection whose opening the server's backlog holds up is given up and tried again.
constexpr int kConnectMs = 200;
// How long DropClosed waits for an answer when every slot is open.
constexpr int kWaitMs = 10;

}  // namespace

// There is one slot per connection, addresses × each, all invalid until Reopen fills them. The
// thread starts last, after every member it uses is set up.
PlaceHolders::PlaceHolders(SHoldingPlan plan)
    : m_plan(std::move(plan)),
      m_sockets(m_plan.addresses.size() * m_plan.each, platform::kInvalidSocket),
      m_reopening(m_sockets.size(), false),
      m_heard(m_sockets.size()),
      m_held(m_sockets.size(), false),
      m_nextFresh(m_plan.freshFrom) {
    (void)platform::SocketsStartup(0x0101);
    m_thread = std::thread([this] { Run(); });
}

// A plan with no log-in, no keep-alive, the same address on reopening, and no refusal, so any
// answer counts as held.
PlaceHolders::PlaceHolders(uint16_t port, std::vector<uint32_t> addresses, size_t each)
    : PlaceHolders(SHoldingPlan{port, std::move(addresses), each, {}, {}, 1000, 0, std::nullopt}) {}

// The thread is joined before the sockets are closed, because only it uses them while it runs.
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

// Each pass opens at most one connection, sends keep-alives when due, then reads and closes what
// the server ended.
void PlaceHolders::Run() {
    while (!m_bStop.load()) {
        Reopen();
        KeepAlive();
        DropClosed();
    }
}

// A failed connect leaves the slot invalid and ends the pass, so it is tried again next pass.
// m_reopening is set after AddressFor reads it: a slot's first connection uses its plan address,
// and later ones a fresh one.
void PlaceHolders::Reopen() {
    for (size_t i = 0; i < m_sockets.size(); ++i) {
        platform::SocketHandle& socket = m_sockets[i];
        if (socket != platform::kInvalidSocket)
            continue;
        // One at a time, as a burst beyond the listener's backlog would wait for the SYN to be sent again.
        socket = Connect(AddressFor(i));
        if (socket == platform::kInvalidSocket)
            return;
        m_reopening[i] = true;
        m_heard[i].clear();
        m_held[i] = false;
        ++m_nOpened;
        if (!m_plan.onOpen.empty())
            (void)platform::SendBytes(socket, m_plan.onOpen.data(), m_plan.onOpen.size());
        return;
    }
}

// With addresses {A, B} and each 2, slots 0 to 3 open from A, B, A, B. With freshFrom F, reopened
// slots use F, F+1 and so on, in the order they reopen.
uint32_t PlaceHolders::AddressFor(size_t slot) {
    if (m_plan.freshFrom != 0 && m_reopening[slot])
        return m_nextFresh++;
    return m_plan.addresses[slot % m_plan.addresses.size()];
}

// Binding to `from` with port 0 lets the system pick the source port; any failure closes the
// socket.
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

// One clock serves every connection: when due, all open connections get the text in the same pass.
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
    // Waits only while no connection is to be opened again.
    const int waitMs = CountMissing() > 0 ? 0 : kWaitMs;
    const std::unique_ptr<bool[]> ready = std::make_unique<bool[]>(open.size());
    // On timeout or error nothing is read this pass.
    if (platform::WaitAnyReadable(open.data(), ready.get(), open.size(), waitMs) <= 0)
        return;
    for (size_t slot = 0; slot < m_sockets.size(); ++slot) {
        if (m_sockets[slot] != platform::kInvalidSocket && !ReadSome(slot))
            Closed(slot);
    }
}

bool PlaceHolders::ReadSome(size_t slot) {
    char bytes[512];
    // A connection with nothing to read now counts as still open.
    if (platform::WaitReadable(m_sockets[slot], 0) <= 0)
        return true;
    const int count = platform::ReceiveBytes(m_sockets[slot], bytes, sizeof bytes);
    if (count <= 0)
        return false;
    // Enough to tell a refusal from anything else.
    const size_t kept = m_plan.refusal ? m_plan.refusal->size() + 1 : 1;
    std::string& heard = m_heard[slot];
    // For example, refusal "FULL\n" gives kept = 6, so heard grows to at most 6 bytes and later
    // data is dropped. Without a refusal only the first byte is kept.
    heard.append(bytes, std::min(static_cast<size_t>(count), kept - std::min(kept, heard.size())));
    if (!m_held[slot] && HeardAGreeting(slot)) {
        m_held[slot] = true;
        ++m_nHeld;
    }
    return true;
}

bool PlaceHolders::HeardAGreeting(size_t slot) const {
    const std::string& heard = m_heard[slot];
    // While heard is still a prefix of the refusal, the answer may yet be a refusal. The sixth
    // byte kept in the example above makes an answer that runs past the refusal count as a
    // greeting. Without a refusal, any byte counts.
    return !m_plan.refusal || !m_plan.refusal->starts_with(heard);
}

// Held is lowered only for a slot that was counted. The invalid slot is picked up by the next
// Reopen, which also clears what it heard.
void PlaceHolders::Closed(size_t slot) {
    (void)platform::CloseSocket(m_sockets[slot]);
    m_sockets[slot] = platform::kInvalidSocket;
    if (m_held[slot])
        --m_nHeld;
    m_held[slot] = false;
}

// DropClosed uses this to skip its wait while any slot waits to reopen.
size_t PlaceHolders::CountMissing() const {
    size_t missing = 0;
    for (size_t slot = 0; slot < m_sockets.size(); ++slot)
        missing += m_sockets[slot] == platform::kInvalidSocket ? 1 : 0;
    return missing;
}

}  // namespace testing_support
