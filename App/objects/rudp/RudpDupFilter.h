// CRudpDupFilter: the R/UDP duplicate filter. It remembers, per sender (IPv4
// address and UDP port), which transaction ids it has delivered, so that a
// datagram sent again (its acknowledgement was lost), doubled or delayed on
// the way is delivered once at most, and its copies get the answer the first
// got (MarkRefused).
//
// A sender numbers its datagrams one after the other from a first id of its
// own (a restarted sender from another), so what the filter keeps per sender
// is a run of ids: the newest id delivered, which of the kWindow ids up to it
// were delivered or refused, and how many new ids the sender used lately (in
// this kRecentMs and the one before). An id behind the window by no more than
// those recent ids is one the sender used while its copies could still be on
// the way: it is taken for an old copy, not delivered and refused, never for a
// new datagram, so a copy overtaken by any number of the sender's next ones is
// never delivered twice. An id ahead of the window by no more than the window
// and the recent ids moves the window on. Any other id starts a new run: the
// sender restarted, or numbers at random (a reply sender does); it is
// delivered at once, and the run before is kept for 2 * kRecentMs, so that
// the old run's copies still on the way are known as copies and do not start
// a run again. A fresh id lands among a run's recent ids by chance only as
// often as the recent ids are a share of all 2^32 ids.
//
// Senders sit in 17 hash buckets and in an age list, oldest first; a sender
// whose last new id is 10000 ms old is forgotten. Nodes come from blocks of
// 32 and are recycled; at most kMaxNodes exist, after which the oldest
// sender's node is reused, so a flood of forged senders cannot grow the
// filter without bound (a node is 144 bytes, some 600 KB at most).
//
// Threading: used only by its endpoint's receiving thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/TickTimer.h"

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

    CRudpDupFilter() = default;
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
    // What a run knows of an id.
    enum class Known { Delivered, Refused, Unseen, Old, Outside };

    // A run of a sender's ids: the newest delivered, the window up to it, and the new ids lately.
    struct Run {
        uint32_t m_nNewest = 0;
        // Bit i set: the id m_nNewest - i was delivered; and was refused.
        uint64_t m_nDelivered = 0;
        uint64_t m_nRefused = 0;
        // New ids in the kRecentMs that started at m_nPeriodStart, and in the one before it.
        uint32_t m_nPeriodStart = 0;
        uint32_t m_nThisPeriod = 0;
        uint32_t m_nLastPeriod = 0;

        // Starts a run at the id, delivered now.
        void Begin(uint32_t transactionId, uint32_t now);
        // How many new ids the run took in the last kRecentMs at least (two at most).
        [[nodiscard]] uint32_t Recent(uint32_t now) const;
        [[nodiscard]] Known Look(uint32_t transactionId, uint32_t now) const;
        // Remembers the id (Unseen, or Outside and near enough ahead) as delivered; false when it
        // belongs to no place of the run.
        bool Take(uint32_t transactionId, uint32_t now);
    };

    struct Node {
        CTickTimer m_stopwatch;
        Node* m_pBucketNext = nullptr;
        Node* m_pBucketPrev = nullptr;
        Node* m_pAgeNext = nullptr;  // towards the young end
        Node* m_pAgePrev = nullptr;  // towards the old end
        uint32_t m_nAddress = 0;
        uint16_t m_nPort = 0;
        Run m_current;
        // The run before the current one, while its copies may still come.
        Run m_previous;
        bool m_bHasPrevious = false;
        uint32_t m_nPreviousEnded = 0;
    };

    struct Bucket {
        Node* m_pHead = nullptr;
        int32_t m_nCount = 0;
    };

    static uint32_t BucketIndex(uint32_t address, uint16_t port);
    // The sender's node, or null.
    Node* Find(uint32_t address, uint16_t port) const;
    // What the node's runs know of the id: the current run's answer, or the previous run's while
    // it is kept (*fromPrevious, when given, tells which answered).
    static Known Look(const Node& node, uint32_t transactionId, uint32_t now, bool* fromPrevious = nullptr);

    Node* TakeNode();
    void LinkBucket(Node* node);
    void UnlinkBucket(Node* node);
    void AppendYoung(Node* node);
    void UnlinkAge(Node* node);
    void RemoveNode(Node* node);

    Bucket m_buckets[kBucketCount];
    Node* m_pOldest = nullptr;
    Node* m_pYoungest = nullptr;
    Node* m_pFree = nullptr;  // chained through m_pBucketNext
    size_t m_nLiveNodes = 0;
    std::vector<std::unique_ptr<Node[]>> m_blocks;
};
