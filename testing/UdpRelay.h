// UdpRelay: a datagram relay on 127.0.0.1 that stands between senders and
// one target port and misbehaves as a broken network would: it drops,
// duplicates, delays and reorders datagrams, in both directions.
//
// Each sender that writes to the relay's port gets a socket of its own on the
// relay, from which its datagrams go on to the target; what the target sends
// back to that socket goes back to the sender, from the relay's port. So the
// target sees one source per sender, and answers (acknowledgements, replies to
// the source) find their way back through the relay as if the relay's port
// were the target's.
//
// With ReplyPorts::ThroughRelay the replies of R/UDP requests take the relay
// too: a request's reply port is rewritten to the relay's socket of the
// reply port's owner, so the reply (and every acknowledgement of it) crosses
// the relay, and reaches the requester from the port its request went to.
//
// With Sources::Fresh each sender's socket towards the target is bound to an
// address of 127.2.0.0/16 of its own, never used before by this relay (the
// socket of its reply port shares it), so the target meets every sender as a
// host it has never heard from. A flow idle for kIdleFlowMs is closed then.
//
// Threading: the relay runs one thread of its own from construction to
// destruction; Port and GetCounts may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "platform/Socket.h"

namespace testing_support {

// Chances (0 to 1) of each fault, per datagram and direction.
struct UdpFaults {
    double m_drop = 0;
    double m_duplicate = 0;
    double m_delay = 0;
    double m_reorder = 0;
    // A delayed datagram goes out 1 to this many ms later; a datagram held
    // for reordering goes out after the next one of its flow, or this late.
    uint32_t m_maxDelayMs = 5;
    uint32_t m_seed = 1;
    // At most this many datagrams of one flow and direction are dropped in a row (0: no bound),
    // so that an exchange with more tries than that cannot lose them all by chance.
    uint32_t m_maxDroppedInARow = 0;
};

class UdpRelay {
public:
    // What the relay did, counted per datagram that reached it.
    struct Counts {
        uint64_t m_received = 0;
        uint64_t m_dropped = 0;
        uint64_t m_duplicated = 0;
        uint64_t m_delayed = 0;
        uint64_t m_reordered = 0;
    };

    // Changes a datagram on its way from a sender to the target.
    using Rewrite = std::function<void(std::vector<uint8_t>& datagram)>;
    // Whether the replies of R/UDP requests come back through the relay.
    enum class ReplyPorts { Kept, ThroughRelay };
    // Whether the target meets the senders at 127.0.0.1 or each at a fresh address.
    enum class Sources { Loopback, Fresh };
    static constexpr uint32_t kIdleFlowMs = 3000;

    // Listens on a free port of 127.0.0.1 and relays to targetPort there.
    UdpRelay(uint16_t targetPort, const UdpFaults& faults, Rewrite towardsTarget = nullptr,
             ReplyPorts replyPorts = ReplyPorts::Kept, Sources sources = Sources::Loopback);
    UdpRelay(uint16_t targetPort, const UdpFaults& faults, ReplyPorts replyPorts, Sources sources = Sources::Loopback)
        : UdpRelay(targetPort, faults, nullptr, replyPorts, sources) {}
    ~UdpRelay();
    UdpRelay(const UdpRelay&) = delete;
    UdpRelay& operator=(const UdpRelay&) = delete;

    [[nodiscard]] uint16_t Port() const { return m_port; }
    [[nodiscard]] Counts GetCounts() const;

private:
    struct Flow;
    struct Pending {
        std::chrono::steady_clock::time_point m_due;
        platform::SocketHandle m_from;
        platform::SockAddrIn m_to;
        std::vector<uint8_t> m_bytes;
    };

    void Run();
    // The datagram waiting on the socket, if one does.
    std::optional<std::vector<uint8_t>> ReceiveWaiting(platform::SocketHandle socket, platform::SockAddrIn* from);
    // Both take every datagram waiting, so that the relay keeps up with its senders on a busy
    // machine, where its thread runs seldom.
    void ReceiveFromSender();
    // The flow of the sender, made when it has none (towards the target from address, or from
    // the address the relay gives it when 0); null when no socket can be had.
    Flow* FlowOf(const platform::SockAddrIn& sender, uint32_t address = 0);
    // The address a new flow's socket is bound to.
    uint32_t NextFlowAddress();
    // Closes the flows of fresh senders that have been idle for kIdleFlowMs.
    void CloseIdleFlows();
    // Names the flow of the reply port's owner as a request's reply port.
    void CarryReplies(const Flow& requester, std::vector<uint8_t>& datagram);
    void ReceiveFromTarget(Flow& flow);
    // Applies the faults to one datagram and sends what survives.
    void Pass(Flow& flow, bool towardsTarget, std::vector<uint8_t> bytes);
    void SendDue(bool all);
    int MillisecondsToNextDue() const;
    bool Chance(double probability);
    // Whether the next datagram of the flow's direction is dropped.
    bool Drops(Flow& flow, int direction);

    std::vector<uint8_t> m_buffer;  // relay thread only: the datagram being received
    platform::SockAddrIn m_target;
    UdpFaults m_faults;
    Rewrite m_rewrite;
    ReplyPorts m_replyPorts;
    Sources m_sources;
    uint32_t m_nFreshAddresses = 0;  // relay thread only
    platform::SocketHandle m_front = platform::kInvalidSocket;
    uint16_t m_port = 0;
    std::map<std::pair<uint32_t, uint16_t>, std::unique_ptr<Flow>> m_flows;  // relay thread only
    std::vector<Pending> m_pending;                                          // relay thread only
    std::mt19937 m_random;                                                   // relay thread only
    mutable std::mutex m_countsLock;
    Counts m_counts;  // guarded by m_countsLock
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace testing_support
