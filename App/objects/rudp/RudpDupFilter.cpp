// CRudpDupFilter: the R/UDP duplicate filter.
#include "objects/rudp/RudpDupFilter.h"

#include <new>

#include "objects/rudp/RudpLog.h"

uint32_t CRudpDupFilter::BucketIndex(uint32_t address, uint16_t port) {
    return ((address & 0xFFFF) * port) % kBucketCount;
}

bool CRudpDupFilter::TestAndMark(Node& node, uint32_t transactionId) {
    const uint32_t behind = node.m_nLatest - transactionId;
    if (behind < kWindow) {
        const uint64_t bit = uint64_t{1} << behind;
        if (node.m_nDelivered & bit)
            return true;
        node.m_nDelivered |= bit;
        return false;
    }
    const uint32_t ahead = transactionId - node.m_nLatest;
    node.m_nDelivered = ahead < kWindow ? (node.m_nDelivered << ahead) | 1 : 1;
    node.m_nRefused = ahead < kWindow ? node.m_nRefused << ahead : 0;
    node.m_nLatest = transactionId;
    return false;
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
    if (Node* node = Find(address, port)) {
        if (TestAndMark(*node, transactionId))
            return true;
        UnlinkAge(node);
        AppendYoung(node);
        return false;
    }
    Node* node = TakeNode();
    if (node == nullptr)
        return false;
    node->m_nAddress = address;
    node->m_nPort = port;
    node->m_nLatest = transactionId;
    node->m_nDelivered = 1;
    node->m_nRefused = 0;
    LinkBucket(node);
    AppendYoung(node);
    ++m_nLiveNodes;
    return false;
}

void CRudpDupFilter::MarkRefused(uint32_t address, uint16_t port, uint32_t transactionId) {
    Node* node = Find(address, port);
    const uint32_t behind = node != nullptr ? node->m_nLatest - transactionId : kWindow;
    if (behind < kWindow)
        node->m_nRefused |= uint64_t{1} << behind;
}

bool CRudpDupFilter::WasRefused(uint32_t address, uint16_t port, uint32_t transactionId) const {
    const Node* node = Find(address, port);
    const uint32_t behind = node != nullptr ? node->m_nLatest - transactionId : kWindow;
    return behind < kWindow && (node->m_nRefused & (uint64_t{1} << behind)) != 0;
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
