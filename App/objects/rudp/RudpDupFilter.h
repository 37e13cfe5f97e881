// CRudpDupFilter: the R/UDP duplicate filter. It remembers, per sender (IPv4
// address and UDP port), which transaction ids it has delivered, so that a
// datagram sent again (its acknowledgement was lost), doubled or delayed on
// the way is delivered once at most, and its copies get the answer the first
// got (MarkRefused).
//
// A sender numbers its datagrams one after the other from a first id of its
// own (a restarted sender from another), skipping those it sends elsewhere, so
// what the filter keeps per sender is a run of ids, or a few: a run's first
// and newest id delivered, which of the kWindow ids up to the newest were
// delivered or refused, and how many new ids it took lately (in this kRecentMs
// and the one before). An id of the window is answered as the window says
// (one not seen there is delivered); one up to kWindow ahead of the newest
// moves the run on. An id behind the window, from the run's first on, by no
// more than the run's recent ids is one the sender used while its copies could
// still be on the way: it is taken for an old copy, not delivered and refused,
// never for a new datagram, so a copy overtaken by any number of the sender's
// next ones is never delivered twice. An id that fits none of the sender's
// runs (the sender restarted, jumped more than kWindow ids past what it sent
// elsewhere, or somebody forged its address) is delivered and starts a run of
// its own beside them: a sender has kRunsPerSender runs, and a new one takes
// the place of the run with the fewest recent ids (a quiet one first, none of
// whose copies can still come), so that neither one datagram that fits no run
// nor any number of such datagrams one at a time beside a busy run costs that
// run anything: a datagram far from a sender's ids, or just ahead of its
// window, moves no window and makes none of the sender's next ids old.
//
// Senders sit in 17 hash buckets and in two age lists, oldest first: the
// senders at the address of a peer this hub has heard of (CRudpHeardPeers: a
// learned host's, one it asks, one whose request it served) and the others; a
// sender whose last new id is 10000 ms old is forgotten. Nodes come from
// blocks of 32 and are recycled; at most kMaxNodes exist, after which the
// oldest node of a sender not heard is reused (a heard one's only when no
// other is left), so a flood of forged senders neither grows the filter
// without bound nor evicts what it knows of a heard peer (a node is 216 bytes,
// some 900 KB at most).
//
// What it cannot tell from a peer is a datagram forged with the peer's own
// address and port and an id the peer is about to use (the peer's own then
// looks a copy), a burst of such datagrams with more ids than the peer's run
// took lately (which can push that run out, so that a late copy of its ids is
// delivered again), or datagrams from many other ports of a heard address
// (which can push that peer's senders out of the nodes).
//
// Threading: used only by its endpoint's receiving thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/TickTimer.h"
#include "objects/rudp/RudpHeardPeers.h"

class CRudpDupFilter {
public:
    static constexpr uint32_t kBucketCount = 17;
    static constexpr size_t kNodesPerBlock = 32;
    static constexpr size_t kMaxNodes = 4096;
    static constexpr uint32_t kMaxAgeMs = 10000;
    // The ids up to a run's newest whose delivery is remembered one by one.
    static constexpr uint32_t kWindow = 64;
    // How long a copy of a datagram may still come after its first: the tries of the longest retry
    // table in use (1000 ms) and as long again for a copy held up on the way.
    static constexpr uint32_t kRecentMs = 2000;
    static constexpr size_t kRunsPerSender = 4;

    // Tells the senders at heard addresses by heard.
    explicit CRudpDupFilter(const CRudpHeardPeers& heard = RudpHeardPeers());
    CRudpDupFilter(const CRudpDupFilter&) = delete;
    CRudpDupFilter& operator=(const CRudpDupFilter&) = delete;

    // True when the sender's datagram with this id is not to be delivered: it was delivered
    // already, or is an old copy. Otherwise remembers the id as delivered and returns false.
    [[nodiscard]] bool DuplicateTestAndSet(uint32_t address, uint16_t port, uint32_t transactionId);
    // The sender's datagram with this id (just remembered by DuplicateTestAndSet) was refused: its
    // copies are refused too, as long as the id is remembered.
    void MarkRefused(uint32_t address, uint16_t port, uint32_t transactionId);
    // True when a copy of the sender's datagram with this id is to be refused: the datagram was
    // refused, or the id is an old copy's.
    [[nodiscard]] bool WasRefused(uint32_t address, uint16_t port, uint32_t transactionId) const;
    // Forgets every sender with no new id for more than kMaxAgeMs.
    void Expire();

    // The senders remembered now, and the nodes allocated so far.
    [[nodiscard]] size_t GetNodeCount() const { return m_nLiveNodes; }
    [[nodiscard]] size_t GetAllocatedNodes() const { return m_blocks.size() * kNodesPerBlock; }

private:
    // What a run knows of an id, most telling first: refused or delivered, an old copy, one of
    // its window not seen, up to kWindow ahead of it, or nothing.
    enum class Known { Refused, Delivered, Old, Unseen, Ahead, Outside };

    // A run of a sender's ids: its first, the newest delivered, the window up to it, and the new
    // ids lately.
    struct Run {
        uint32_t m_nFirst = 0;
        uint32_t m_nNewest = 0;
        // Bit i set: the id m_nNewest - i was delivered; and was refused.
        uint64_t m_nDelivered = 0;
        uint64_t m_nRefused = 0;
        // New ids in the kRecentMs that started at m_nPeriodStart, and in the one before it.
        uint32_t m_nPeriodStart = 0;
        uint32_t m_nThisPeriod = 0;
        uint32_t m_nLastPeriod = 0;
        uint32_t m_nLastTaken = 0;  // tick of its newest id

        // Starts a run at the id, delivered now.
        void Begin(uint32_t transactionId, uint32_t now);
        // How many new ids the run took in the last kRecentMs at least (two at most); none once
        // it is quiet.
        [[nodiscard]] uint32_t Recent(uint32_t now) const;
        [[nodiscard]] Known Look(uint32_t transactionId, uint32_t now) const;
        // Remembers the id, Unseen or Ahead, as delivered.
        void Take(uint32_t transactionId, uint32_t now);
    };

    // Which run of a sender knows most of an id, and what (Outside: none).
    struct Sighting {
        Known known = Known::Outside;
        size_t run = 0;
    };

    struct Node {
        CTickTimer m_stopwatch;
        Node* m_pBucketNext = nullptr;
        Node* m_pBucketPrev = nullptr;
        Node* m_pAgeNext = nullptr;  // towards the young end
        Node* m_pAgePrev = nullptr;  // towards the old end
        uint32_t m_nAddress = 0;
        uint16_t m_nPort = 0;
        bool m_bHeard = false;  // in the age list of heard senders
        uint8_t m_nRuns = 0;
        Run m_runs[kRunsPerSender];
    };

    struct Bucket {
        Node* m_pHead = nullptr;
        int32_t m_nCount = 0;
    };

    // The two age lists, oldest first.
    struct AgeList {
        Node* m_pOldest = nullptr;
        Node* m_pYoungest = nullptr;
    };

    static uint32_t BucketIndex(uint32_t address, uint16_t port);
    // The sender's node, or null.
    Node* Find(uint32_t address, uint16_t port) const;
    static Sighting Look(const Node& node, uint32_t transactionId, uint32_t now);
    // The run slot of the node that a new run takes: a free one, or else the place of the run
    // with the fewest recent ids (the one whose newest id is oldest, of those).
    static size_t PlaceOfNewRun(const Node& node, uint32_t now);
    // Remembers the first id of a sender not known.
    void AddSender(uint32_t address, uint16_t port, uint32_t transactionId, uint32_t now);

    Node* TakeNode();
    void LinkBucket(Node* node);
    void UnlinkBucket(Node* node);
    AgeList& AgeListOf(const Node& node) { return node.m_bHeard ? m_heard : m_strangers; }
    // Puts the node at the young end of the age list its address belongs to now.
    void AppendYoung(Node* node);
    void UnlinkAge(Node* node);
    void RemoveNode(Node* node);
    void ExpireFrom(AgeList& list);

    const CRudpHeardPeers& m_heardPeers;
    Bucket m_buckets[kBucketCount];
    AgeList m_heard;
    AgeList m_strangers;
    Node* m_pFree = nullptr;  // chained through m_pBucketNext
    size_t m_nLiveNodes = 0;
    std::vector<std::unique_ptr<Node[]>> m_blocks;
};
