// CRudpDupFilter: the R/UDP duplicate filter. It remembers, per sender (IPv4
// address and UDP port), the transaction id of the datagram last delivered
// from it, so that a datagram sent again (its acknowledgement was lost) or
// doubled on the way is delivered once.
//
// A sender numbers its datagrams one after the other, so the filter also
// remembers which of the kWindow ids up to the latest it has delivered: a
// doubled datagram that arrives after the sender's next ones is still
// recognised. An id outside that window becomes the sender's latest.
//
// The endpoint may also mark a remembered id refused, so that the copies
// of a datagram it refused get the same answer.
//
// Senders sit in 17 hash buckets and in an age list, oldest first; a sender
// not heard for 10000 ms is forgotten. Nodes come from blocks of 32 and are
// recycled; at most kMaxNodes exist, after which the oldest sender's node is
// reused, so a flood of forged senders cannot grow the filter without bound.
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
    // The ids up to a sender's latest whose delivery is remembered.
    static constexpr uint32_t kWindow = 64;

    CRudpDupFilter() = default;
    CRudpDupFilter(const CRudpDupFilter&) = delete;
    CRudpDupFilter& operator=(const CRudpDupFilter&) = delete;

    // True when the sender's datagram with this id was delivered already.
    // Otherwise remembers the id as the sender's latest and returns false.
    [[nodiscard]] bool DuplicateTestAndSet(uint32_t address, uint16_t port, uint32_t transactionId);
    // The sender's datagram with this id (just remembered by DuplicateTestAndSet) was refused: its
    // copies are refused too, as long as the id is remembered.
    void MarkRefused(uint32_t address, uint16_t port, uint32_t transactionId);
    // True when the sender's datagram with this id is remembered as refused.
    [[nodiscard]] bool WasRefused(uint32_t address, uint16_t port, uint32_t transactionId) const;
    // Forgets every sender not heard for more than kMaxAgeMs.
    void Expire();

    // The senders remembered now, and the nodes allocated so far.
    [[nodiscard]] size_t GetNodeCount() const { return m_nLiveNodes; }
    [[nodiscard]] size_t GetAllocatedNodes() const { return m_blocks.size() * kNodesPerBlock; }

private:
    struct Node {
        CTickTimer m_stopwatch;
        Node* m_pBucketNext = nullptr;
        Node* m_pBucketPrev = nullptr;
        Node* m_pAgeNext = nullptr;  // towards the young end
        Node* m_pAgePrev = nullptr;  // towards the old end
        uint32_t m_nAddress = 0;
        uint16_t m_nPort = 0;
        uint32_t m_nLatest = 0;
        // Bit i set: the id m_nLatest - i was delivered; and was refused.
        uint64_t m_nDelivered = 0;
        uint64_t m_nRefused = 0;
    };

    struct Bucket {
        Node* m_pHead = nullptr;
        int32_t m_nCount = 0;
    };

    static uint32_t BucketIndex(uint32_t address, uint16_t port);
    // The sender's node, or null.
    Node* Find(uint32_t address, uint16_t port) const;
    // True when the id was delivered already; otherwise marks it delivered.
    static bool TestAndMark(Node& node, uint32_t transactionId);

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
