// CRudpDupFilter: the R/UDP duplicate filter.
#include "objects/rudp/RudpDupFilter.h"

#include <algorithm>
#include <new>

#include "objects/rudp/RudpLog.h"
#include "platform/Clock.h"

uint32_t CRudpDupFilter::BucketIndex(uint32_t address, uint16_t port) {
    return ((address & 0xFFFF) * port) % kBucketCount;
}

namespace {

// Bounds a run's recent ids, so that the ids behind its window and those ahead of it never meet.
constexpr uint32_t kMostRecent = 1u << 30;

}  // namespace

void CRudpDupFilter::Run::Begin(uint32_t transactionId, uint32_t now) {
    m_nNewest = transactionId;
    m_nDelivered = 1;
    m_nRefused = 0;
    m_nPeriodStart = now;
    m_nThisPeriod = 1;
    m_nLastPeriod = 0;
}

uint32_t CRudpDupFilter::Run::Recent(uint32_t now) const {
    const uint32_t elapsed = platform::TickDiff(now, m_nPeriodStart);
    uint32_t recent = 0;
    if (elapsed < kRecentMs)
        recent = m_nThisPeriod + m_nLastPeriod;
    else if (elapsed < 2 * kRecentMs)
        recent = m_nThisPeriod;
    return std::min(recent, kMostRecent);
}

CRudpDupFilter::Known CRudpDupFilter::Run::Look(uint32_t transactionId, uint32_t now) const {
    const uint32_t behind = m_nNewest - transactionId;
    if (behind < kWindow) {
        const uint64_t bit = uint64_t{1} << behind;
        if ((m_nDelivered & bit) == 0)
            return Known::Unseen;
        return (m_nRefused & bit) != 0 ? Known::Refused : Known::Delivered;
    }
    return behind < kWindow + Recent(now) ? Known::Old : Known::Outside;
}

bool CRudpDupFilter::Run::Take(uint32_t transactionId, uint32_t now) {
    const uint32_t behind = m_nNewest - transactionId;
    const uint32_t ahead = transactionId - m_nNewest;
    if (behind < kWindow) {
        m_nDelivered |= uint64_t{1} << behind;
    } else if (ahead < kWindow + Recent(now)) {
        m_nDelivered = ahead < kWindow ? (m_nDelivered << ahead) | 1 : 1;
        m_nRefused = ahead < kWindow ? m_nRefused << ahead : 0;
        m_nNewest = transactionId;
    } else {
        return false;
    }
    const uint32_t elapsed = platform::TickDiff(now, m_nPeriodStart);
    if (elapsed >= kRecentMs) {
        m_nLastPeriod = elapsed < 2 * kRecentMs ? m_nThisPeriod : 0;
        m_nThisPeriod = 0;
        m_nPeriodStart = now;
    }
    if (m_nThisPeriod < kMostRecent)
        ++m_nThisPeriod;
    return true;
}

CRudpDupFilter::Known CRudpDupFilter::Look(const Node& node, uint32_t transactionId, uint32_t now, bool* fromPrevious) {
    const Known current = node.m_current.Look(transactionId, now);
    const bool previous = current == Known::Outside && node.m_bHasPrevious &&
                          platform::TickDiff(now, node.m_nPreviousEnded) < 2 * kRecentMs;
    if (fromPrevious != nullptr)
        *fromPrevious = previous;
    return previous ? node.m_previous.Look(transactionId, now) : current;
}

CRudpDupFilter::Node* CRudpDupFilter::Find(uint32_t address, uint16_t port) const {
    const Bucket& bucket = m_buckets[BucketIndex(address, port)];
    int32_t walked = 0;
    for (Node* node = bucket.m_pHead; node != nullptr; node = node->m_pBucketNext) {
        if (++walked > bucket.m_nCount) {
            RUDP_LOG(kRudpUnitDuplicateFilter, "DuplicateTestAndSet: Infinite loop???\n");
            return nullptr;
        }
        if (node->m_nAddress == address && node->m_nPort == port)
            return node;
    }
    return nullptr;
}

bool CRudpDupFilter::DuplicateTestAndSet(uint32_t address, uint16_t port, uint32_t transactionId) {
    const uint32_t now = platform::GetTickCount();
    if (Node* node = Find(address, port)) {
        bool fromPrevious = false;
        switch (Look(*node, transactionId, now, &fromPrevious)) {
        case Known::Delivered:
        case Known::Refused:
        case Known::Old:
            return true;
        case Known::Unseen:
            static_cast<void>((fromPrevious ? node->m_previous : node->m_current).Take(transactionId, now));
            break;
        case Known::Outside:
            if (!node->m_current.Take(transactionId, now)) {
                // Another run: the one before is kept for its copies still on the way.
                node->m_previous = node->m_current;
                node->m_bHasPrevious = true;
                node->m_nPreviousEnded = now;
                node->m_current.Begin(transactionId, now);
            }
            break;
        }
        UnlinkAge(node);
        AppendYoung(node);
        return false;
    }
    Node* node = TakeNode();
    if (node == nullptr)
        return false;
    node->m_nAddress = address;
    node->m_nPort = port;
    node->m_current.Begin(transactionId, now);
    node->m_bHasPrevious = false;
    LinkBucket(node);
    AppendYoung(node);
    ++m_nLiveNodes;
    return false;
}

void CRudpDupFilter::MarkRefused(uint32_t address, uint16_t port, uint32_t transactionId) {
    Node* node = Find(address, port);
    bool fromPrevious = false;
    if (node == nullptr || Look(*node, transactionId, platform::GetTickCount(), &fromPrevious) != Known::Delivered)
        return;
    Run& run = fromPrevious ? node->m_previous : node->m_current;
    run.m_nRefused |= uint64_t{1} << (run.m_nNewest - transactionId);
}

bool CRudpDupFilter::WasRefused(uint32_t address, uint16_t port, uint32_t transactionId) const {
    const Node* node = Find(address, port);
    if (node == nullptr)
        return false;
    const Known known = Look(*node, transactionId, platform::GetTickCount());
    return known == Known::Refused || known == Known::Old;
}

void CRudpDupFilter::Expire() {
    while (m_pOldest != nullptr && m_pOldest->m_stopwatch.Elapsed() > kMaxAgeMs) {
        Node* node = m_pOldest;
        RemoveNode(node);
        node->m_pBucketNext = m_pFree;
        m_pFree = node;
    }
}

CRudpDupFilter::Node* CRudpDupFilter::TakeNode() {
    if (m_pFree == nullptr && GetAllocatedNodes() < kMaxNodes) {
        std::unique_ptr<Node[]> block(new (std::nothrow) Node[kNodesPerBlock]);
        if (block) {
            for (size_t i = 0; i < kNodesPerBlock; ++i) {
                block[i].m_pBucketNext = m_pFree;
                m_pFree = &block[i];
            }
            m_blocks.push_back(std::move(block));
        }
    }
    if (m_pFree != nullptr) {
        Node* node = m_pFree;
        m_pFree = node->m_pBucketNext;
        node->m_pBucketNext = nullptr;
        return node;
    }
    // No node to be had: the sender heard longest ago gives up its node.
    Node* oldest = m_pOldest;
    if (oldest != nullptr)
        RemoveNode(oldest);
    return oldest;
}

void CRudpDupFilter::LinkBucket(Node* node) {
    Bucket& bucket = m_buckets[BucketIndex(node->m_nAddress, node->m_nPort)];
    node->m_pBucketPrev = nullptr;
    node->m_pBucketNext = bucket.m_pHead;
    if (bucket.m_pHead != nullptr)
        bucket.m_pHead->m_pBucketPrev = node;
    bucket.m_pHead = node;
    ++bucket.m_nCount;
}

void CRudpDupFilter::UnlinkBucket(Node* node) {
    Bucket& bucket = m_buckets[BucketIndex(node->m_nAddress, node->m_nPort)];
    if (node->m_pBucketPrev != nullptr)
        node->m_pBucketPrev->m_pBucketNext = node->m_pBucketNext;
    else
        bucket.m_pHead = node->m_pBucketNext;
    if (node->m_pBucketNext != nullptr)
        node->m_pBucketNext->m_pBucketPrev = node->m_pBucketPrev;
    node->m_pBucketNext = nullptr;
    node->m_pBucketPrev = nullptr;
    if (--bucket.m_nCount < 0)
        RUDP_LOG(kRudpUnitDuplicateFilter, "RemoveNode: Node count is negative!!! Error!\n");
}

void CRudpDupFilter::AppendYoung(Node* node) {
    node->m_stopwatch.Start();
    node->m_pAgeNext = nullptr;
    node->m_pAgePrev = m_pYoungest;
    if (m_pYoungest != nullptr)
        m_pYoungest->m_pAgeNext = node;
    else
        m_pOldest = node;
    m_pYoungest = node;
}

void CRudpDupFilter::UnlinkAge(Node* node) {
    if (node->m_pAgePrev != nullptr)
        node->m_pAgePrev->m_pAgeNext = node->m_pAgeNext;
    else
        m_pOldest = node->m_pAgeNext;
    if (node->m_pAgeNext != nullptr)
        node->m_pAgeNext->m_pAgePrev = node->m_pAgePrev;
    else
        m_pYoungest = node->m_pAgePrev;
    node->m_pAgeNext = nullptr;
    node->m_pAgePrev = nullptr;
}

void CRudpDupFilter::RemoveNode(Node* node) {
    UnlinkAge(node);
    UnlinkBucket(node);
    --m_nLiveNodes;
}
