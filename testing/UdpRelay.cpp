// UdpRelay: a misbehaving datagram relay on 127.0.0.1.
#include "testing/UdpRelay.h"

#include <algorithm>
#include <stdexcept>

namespace testing_support {
namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kFreshAddresses = 0x7F020000;  // 127.2.0.0/16
// Size of m_buffer, into which every receive reads before the bytes are copied out at their true
// length.
constexpr size_t kLargestDatagram = 65536;
// The longest the relay thread waits before it looks at its stop flag again.
constexpr int kIdleWaitMs = 5;

platform::SockAddrIn Loopback(uint16_t port) { return platform::MakeSockAddrIn(kLoopback, port); }

// A datagram socket on a free port of the address (127.0.0.1 by default), or kInvalidSocket.
platform::SocketHandle OpenLoopbackSocket(uint16_t* port, uint32_t address = kLoopback) {
    const platform::SocketHandle socket = platform::OpenSocket(platform::SocketKind::Datagram);
    if (socket == platform::kInvalidSocket)
        return socket;
    platform::SockAddrIn local;
    // Port zero makes the system choose a free port; GetLocalAddress reads back which one, in
    // network order, hence the NetToHost16 below.
    if (platform::BindSocket(socket, platform::MakeSockAddrIn(address, 0)) != 0 ||
        platform::GetLocalAddress(socket, &local) != 0) {
        platform::CloseSocket(socket);
        return platform::kInvalidSocket;
    }
    if (port != nullptr)
        *port = platform::NetToHost16(local.port);
    return socket;
}

}  // namespace

// One sender: its address, the relay's socket towards the target, and the
// datagram of each direction held back for reordering.
struct UdpRelay::Flow {
    platform::SockAddrIn m_sender;
    // Bound on m_nBackAddress; it sends this sender's datagrams to the target and receives the
    // target's replies for the sender, and the Flow closes it.
    platform::SocketHandle m_back = platform::kInvalidSocket;
    uint32_t m_nBackAddress = kLoopback;
    uint16_t m_nBackPort = 0;
    // Refreshed by datagrams in either direction; CloseIdleFlows compares it with kIdleFlowMs.
    std::chrono::steady_clock::time_point m_lastUsed;
    // Index 0 is the direction towards the target and 1 the direction towards the sender, in every
    // two-element array here.
    std::vector<uint8_t> m_held[2];
    bool m_hasHeld[2] = {false, false};
    std::chrono::steady_clock::time_point m_heldSince[2];
    // The drops so far in an unbroken run, which Drops compares with m_maxDroppedInARow.
    uint32_t m_droppedInARow[2] = {0, 0};

    ~Flow() {
        if (m_back != platform::kInvalidSocket)
            platform::CloseSocket(m_back);
    }
};

// m_seed seeds m_random, so with the same seed the same sequence of draws decides the faults.
UdpRelay::UdpRelay(uint16_t targetPort, const UdpFaults& faults, Rewrite towardsTarget, ReplyPorts replyPorts,
                   Sources sources)
    : m_buffer(kLargestDatagram),
      m_target(Loopback(targetPort)),
      m_faults(faults),
      m_rewrite(std::move(towardsTarget)),
      m_replyPorts(replyPorts),
      m_sources(sources),
      m_random(faults.m_seed) {
    m_front = OpenLoopbackSocket(&m_port);
    if (m_front == platform::kInvalidSocket)
        throw std::runtime_error("UdpRelay: cannot open a socket on 127.0.0.1");
    // Started last, once m_front and everything else Run reads has been set.
    m_thread = std::thread([this] { Run(); });
}

UdpRelay::~UdpRelay() {
    // Run waits at most kIdleWaitMs per round before it checks the flag, and it sends everything
    // pending or held before the join returns.
    m_stop = true;
    m_thread.join();
    // Flows are cleared only after the join, because the thread walks them; this closes their
    // sockets before the front socket is closed.
    m_flows.clear();
    platform::CloseSocket(m_front);
}

UdpRelay::Counts UdpRelay::GetCounts() const {
    std::lock_guard lock(m_countsLock);
    return m_counts;
}

// Each round expires idle flows, waits on the front socket and every back socket until the next
// delayed datagram is due, sends what is due, then drains the ready sockets.
void UdpRelay::Run() {
    std::vector<platform::SocketHandle> sockets;
    std::vector<Flow*> flows;
    while (!m_stop) {
        CloseIdleFlows();
        // The lists are rebuilt every round because receiving from a sender can add or replace
        // flows; slot 0 is the front socket, and slot i pairs with flows[i].
        sockets.assign(1, m_front);
        flows.assign(1, nullptr);
        for (auto& [key, flow] : m_flows) {
            sockets.push_back(flow->m_back);
            flows.push_back(flow.get());
        }
        std::unique_ptr<bool[]> ready(new bool[sockets.size()]);
        const int count = platform::WaitAnyReadable(sockets.data(), ready.get(), sockets.size(),
                                                    MillisecondsToNextDue());
        // Due datagrams go out whether or not any socket was ready, so a timeout still releases
        // delayed and held ones.
        SendDue(false);
        if (count <= 0)
            continue;
        // The target's side first: a sender's datagram may replace a flow (a fresh sender's reply
        // port that served another before).
        for (size_t i = 1; i < sockets.size(); ++i) {
            if (ready[i])
                ReceiveFromTarget(*flows[i]);
        }
        if (ready[0])
            ReceiveFromSender();
    }
    // On stop, everything still pending or held is sent at once.
    SendDue(true);
}

std::optional<std::vector<uint8_t>> UdpRelay::ReceiveWaiting(platform::SocketHandle socket,
                                                             platform::SockAddrIn* from) {
    const int length = platform::ReceiveWaitingDatagram(socket, from, m_buffer.data(), m_buffer.size());
    // A negative length ends the callers' drain loops, while zero is an empty datagram that is
    // still passed on.
    if (length < 0)
        return std::nullopt;
    return std::vector<uint8_t>(m_buffer.begin(), m_buffer.begin() + length);
}

void UdpRelay::ReceiveFromSender() {
    platform::SockAddrIn sender;
    while (std::optional<std::vector<uint8_t>> bytes = ReceiveWaiting(m_front, &sender)) {
        // When no back socket can be opened, the sender gets no flow and its datagram is discarded
        // without being counted.
        Flow* flow = FlowOf(sender);
        if (flow == nullptr)
            continue;
        // The reply port is rewritten before the caller's rewrite runs, so that rewrite sees the
        // relay's port.
        if (m_replyPorts == ReplyPorts::ThroughRelay)
            CarryReplies(*flow, *bytes);
        if (m_rewrite)
            m_rewrite(*bytes);
        Pass(*flow, true, std::move(*bytes));
    }
}

UdpRelay::Flow* UdpRelay::FlowOf(const platform::SockAddrIn& sender, uint32_t address) {
    // operator[] inserts an empty slot for a new sender; the slot is erased again below if no
    // socket can be opened, so no null Flow stays in m_flows.
    std::unique_ptr<Flow>& flow = m_flows[{sender.address, sender.port}];
    // A fresh sender's reply port is a socket that may have served another sender before.
    if (flow && (address == 0 || flow->m_nBackAddress == address)) {
        flow->m_lastUsed = std::chrono::steady_clock::now();
        return flow.get();
    }
    const uint32_t backAddress = address != 0 ? address : NextFlowAddress();
    uint16_t backPort = 0;
    const platform::SocketHandle back = OpenLoopbackSocket(&backPort, backAddress);
    if (back == platform::kInvalidSocket) {
        m_flows.erase({sender.address, sender.port});
        return nullptr;
    }
    flow = std::make_unique<Flow>();
    flow->m_sender = sender;
    flow->m_back = back;
    flow->m_nBackAddress = backAddress;
    flow->m_nBackPort = backPort;
    flow->m_lastUsed = std::chrono::steady_clock::now();
    return flow.get();
}

uint32_t UdpRelay::NextFlowAddress() {
    if (m_sources == Sources::Loopback)
        return kLoopback;
    return kFreshAddresses + 1 + (m_nFreshAddresses++ % 0xFFFE);
}

void UdpRelay::CloseIdleFlows() {
    // With any other Sources setting, flows are kept until the relay is destroyed.
    if (m_sources != Sources::Fresh)
        return;
    const auto idleSince = std::chrono::steady_clock::now() - std::chrono::milliseconds(kIdleFlowMs);
    // Erasing a flow closes its back socket, and any datagram it held back for reordering is lost
    // with it.
    std::erase_if(m_flows, [idleSince](const auto& entry) { return entry.second->m_lastUsed < idleSince; });
}

void UdpRelay::CarryReplies(const Flow& requester, std::vector<uint8_t>& datagram) {
    constexpr size_t kHeaderSize = 16;
    constexpr uint8_t kRequest = 0x52;
    constexpr size_t kReplyPortOffset = 8;
    // Only datagrams of at least kHeaderSize bytes whose second byte equals kRequest are touched;
    // any other datagram passes unchanged.
    if (datagram.size() < kHeaderSize || datagram[1] != kRequest)
        return;
    // The sender names a port of its own for replies, big-endian at offset 8; the relay gives that
    // port a flow and writes the flow's back port in its place, so the target's replies come back
    // through the relay.
    const uint16_t replyPort = platform::LoadBig16(datagram.data() + kReplyPortOffset);
    platform::SockAddrIn owner = requester.m_sender;
    owner.port = platform::HostToNet16(replyPort);
    const Flow* replies = FlowOf(owner, m_sources == Sources::Fresh ? requester.m_nBackAddress : 0);
    if (replies != nullptr)
        platform::StoreBig16(datagram.data() + kReplyPortOffset, replies->m_nBackPort);
}

void UdpRelay::ReceiveFromTarget(Flow& flow) {
    while (std::optional<std::vector<uint8_t>> bytes = ReceiveWaiting(flow.m_back, nullptr)) {
        // Replies refresh the flow as well, so a flow the target keeps answering is not expired.
        flow.m_lastUsed = std::chrono::steady_clock::now();
        Pass(flow, false, std::move(*bytes));
    }
}

// Each datagram is either dropped or may be duplicated, then is delayed, held back or sent now;
// counts are totalled locally and added once under m_countsLock.
void UdpRelay::Pass(Flow& flow, bool towardsTarget, std::vector<uint8_t> bytes) {
    const platform::SocketHandle from = towardsTarget ? flow.m_back : m_front;
    const platform::SockAddrIn to = towardsTarget ? m_target : flow.m_sender;
    const int direction = towardsTarget ? 0 : 1;
    const auto now = std::chrono::steady_clock::now();
    Counts counted;
    counted.m_received = 1;

    auto sendLater = [&](std::vector<uint8_t> copy) {
        // Delays are uniform from 1 to m_maxDelayMs milliseconds, and a maximum of zero still
        // delays by 1 ms.
        std::uniform_int_distribution<uint32_t> delay(1, std::max<uint32_t>(1, m_faults.m_maxDelayMs));
        m_pending.push_back(Pending{now + std::chrono::milliseconds(delay(m_random)), from, to, std::move(copy)});
    };
    auto sendNow = [&](const std::vector<uint8_t>& copy) {
        (void)platform::SendDatagram(from, to, copy.data(), copy.size());
        if (!flow.m_hasHeld[direction])
            return;
        // The datagram held back goes out after the one that overtook it.
        flow.m_hasHeld[direction] = false;
        (void)platform::SendDatagram(from, to, flow.m_held[direction].data(), flow.m_held[direction].size());
    };

    if (Drops(flow, direction)) {
        counted.m_dropped = 1;
    } else {
        // A duplicate is an extra delayed copy, sent on top of whatever happens to the original
        // below.
        const bool twice = Chance(m_faults.m_duplicate);
        counted.m_duplicated = twice ? 1 : 0;
        if (twice)
            sendLater(bytes);
        if (Chance(m_faults.m_delay)) {
            counted.m_delayed = 1;
            sendLater(std::move(bytes));
        } else if (!flow.m_hasHeld[direction] && Chance(m_faults.m_reorder)) {
            counted.m_reordered = 1;
            flow.m_held[direction] = std::move(bytes);
            flow.m_hasHeld[direction] = true;
            flow.m_heldSince[direction] = now;
        } else {
            sendNow(bytes);
        }
    }

    std::lock_guard lock(m_countsLock);
    m_counts.m_received += counted.m_received;
    m_counts.m_dropped += counted.m_dropped;
    m_counts.m_duplicated += counted.m_duplicated;
    m_counts.m_delayed += counted.m_delayed;
    m_counts.m_reordered += counted.m_reordered;
}

void UdpRelay::SendDue(bool all) {
    const auto now = std::chrono::steady_clock::now();
    // stable_partition keeps the entries not yet due at the front in their order; with all set,
    // every entry counts as due.
    auto due = std::stable_partition(m_pending.begin(), m_pending.end(),
                                     [&](const Pending& pending) { return !all && pending.m_due > now; });
    // Due entries are sent in their queued order and are then removed.
    for (auto it = due; it != m_pending.end(); ++it)
        (void)platform::SendDatagram(it->m_from, it->m_to, it->m_bytes.data(), it->m_bytes.size());
    m_pending.erase(due, m_pending.end());

    // A held datagram waits at most m_maxDelayMs for another to overtake it before it is sent
    // alone.
    const auto holdLimit = std::chrono::milliseconds(m_faults.m_maxDelayMs);
    for (auto& [key, flow] : m_flows) {
        for (int direction = 0; direction < 2; ++direction) {
            if (!flow->m_hasHeld[direction] || (!all && now - flow->m_heldSince[direction] < holdLimit))
                continue;
            flow->m_hasHeld[direction] = false;
            const platform::SocketHandle from = direction == 0 ? flow->m_back : m_front;
            const platform::SockAddrIn to = direction == 0 ? m_target : flow->m_sender;
            (void)platform::SendDatagram(from, to, flow->m_held[direction].data(), flow->m_held[direction].size());
        }
    }
}

int UdpRelay::MillisecondsToNextDue() const {
    // Never more than kIdleWaitMs, so the stop flag is seen; entries due in 3 ms and 20 ms give 3,
    // and an overdue entry gives zero, a poll.
    int wait = kIdleWaitMs;
    const auto now = std::chrono::steady_clock::now();
    for (const Pending& pending : m_pending) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(pending.m_due - now).count();
        wait = std::min<int>(wait, left > 0 ? static_cast<int>(left) : 0);
    }
    return wait;
}

bool UdpRelay::Drops(Flow& flow, int direction) {
    uint32_t& inARow = flow.m_droppedInARow[direction];
    // Zero means no cap: with a cap of 2 and a drop chance of 1, datagrams go drop, drop, pass,
    // drop, drop, pass.
    const bool drops = Chance(m_faults.m_drop) &&
                       (m_faults.m_maxDroppedInARow == 0 || inARow < m_faults.m_maxDroppedInARow);
    // Any datagram that passes resets the run to zero.
    inARow = drops ? inARow + 1 : 0;
    return drops;
}

bool UdpRelay::Chance(double probability) {
    // A probability of zero or less draws no number, so that fault takes nothing from the seeded
    // sequence.
    if (probability <= 0)
        return false;
    // The draw lies in [0, 1), so a probability of 1 or more always succeeds.
    return std::uniform_real_distribution<double>(0, 1)(m_random) < probability;
}

}  // namespace testing_support
