// CRudpDupFilter: the R/UDP duplicate filter.
#include "objects/rudp/RudpDupFilter.h"

#include <algorithm>
#include <new>

#include "objects/rudp/RudpLog.h"
#include "platform/Clock.h"

// The low 16 address bits times the port fit in 32 bits (65535 × 65535 < 2^32), so the product
// never wraps. Example: address 0x0A000105 and port 5000 give 261 × 5000 = 1305000, and 1305000 %
// 17 = 12. Port 0 always lands in bucket 0.
uint32_t CRudpDupFilter::BucketIndex(uint32_t address, uint16_t port) {
    return ((address & 0xFFFF) * port) % kBucketCount;
}

namespace {

// Bounds a run's recent ids, so that the ids behind its window and those ahead of it never meet.
constexpr uint32_t kMostRecent = 1u << 30;

}  // namespace

CRudpDupFilter::CRudpDupFilter(const CRudpHeardPeers& heard) : m_heardPeers(heard) {}

// Starting a run drops any earlier window: only this id is marked delivered, nothing is refused,
// and it counts as the first id of a fresh period.
void CRudpDupFilter::Run::Begin(uint32_t transactionId, uint32_t now) {
    m_nFirst = transactionId;
    m_nNewest = transactionId;
    m_nDelivered = 1;
    m_nRefused = 0;
    m_nPeriodStart = now;
    m_nThisPeriod = 1;
    m_nLastPeriod = 0;
    m_nLastTaken = now;
}

// In the first 2000 ms of the current period both counts apply; in the next 2000 ms only the
// current one; after 4000 ms the run counts 0. The cap keeps kWindow + Recent far below 2^32, so
// the sum in Look cannot wrap.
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
    // The unsigned subtractions give wrap-around distances. With newest 100, id 97 is behind 3,
    // which is window bit 3. Id 105 is behind by nearly 2^32 but ahead by 5, so it is Ahead. Id 30
    // is behind 70, outside both ranges.
    const uint32_t behind = m_nNewest - transactionId;
    if (behind < kWindow) {
        const uint64_t bit = uint64_t{1} << behind;
        if ((m_nDelivered & bit) == 0)
            return Known::Unseen;
        return (m_nRefused & bit) != 0 ? Known::Refused : Known::Delivered;
    }
    if (transactionId - m_nNewest < kWindow)
        return Known::Ahead;
    // Only the run's own ids are its old ones: none before its first, whatever its recent count.
    const bool own = behind <= m_nNewest - m_nFirst;
    // Continuing the example with first 20 and 10 recent ids: id 30 is the run's own (70 ≤ 80) and
    // 70 < 74, so it is Old. With first 50 it is not the run's own, so it is Outside.
    return own && behind < kWindow + Recent(now) ? Known::Old : Known::Outside;
}

void CRudpDupFilter::Run::Take(uint32_t transactionId, uint32_t now) {
    // Take is called only for Unseen or Ahead. So either behind is below kWindow, or ahead is 1 to
    // 63, and every shift stays under 64 bits.
    const uint32_t behind = m_nNewest - transactionId;
    if (behind < kWindow) {
        m_nDelivered |= uint64_t{1} << behind;
        // An id inside the window but before the run's first moves the first back, so Look's
        // own-id test covers it later.
        if (behind > m_nNewest - m_nFirst)
            m_nFirst = transactionId;
    } else {
        const uint32_t ahead = transactionId - m_nNewest;
        m_nDelivered = (m_nDelivered << ahead) | 1;
        m_nRefused <<= ahead;
        m_nNewest = transactionId;
    }
    const uint32_t elapsed = platform::TickDiff(now, m_nPeriodStart);
    // A period older than 2000 ms rolls over. Its count becomes the previous period's if it
    // started under 4000 ms ago; otherwise both counts reset.
    if (elapsed >= kRecentMs) {
        m_nLastPeriod = elapsed < 2 * kRecentMs ? m_nThisPeriod : 0;
        m_nThisPeriod = 0;
        m_nPeriodStart = now;
    }
    if (m_nThisPeriod < kMostRecent)
        ++m_nThisPeriod;
    m_nLastTaken = now;
}

CRudpDupFilter::Sighting CRudpDupFilter::Look(const Node& node, uint32_t transactionId, uint32_t now) {
    // Known is ordered most telling first, so the smallest value wins. best starts at Outside, and
    // among equal results other than Ahead the lowest run index is kept.
    Sighting best;
    uint32_t nearest = 0;
    for (size_t i = 0; i < node.m_nRuns; ++i) {
        const Run& run = node.m_runs[i];
        const Known known = run.Look(transactionId, now);
        const uint32_t ahead = transactionId - run.m_nNewest;
        // Of two runs that the id is ahead of, the nearer takes it.
        if (known < best.known || (known == Known::Ahead && best.known == Known::Ahead && ahead < nearest)) {
            best = Sighting{known, i};
            nearest = ahead;
        }
    }
    return best;
}

size_t CRudpDupFilter::PlaceOfNewRun(const Node& node, uint32_t now) {
    // Slots past m_nRuns are handed out in order before any run is replaced.
    if (node.m_nRuns < kRunsPerSender)
        return node.m_nRuns;
    size_t place = 0;
    for (size_t i = 1; i < kRunsPerSender; ++i) {
        const Run& run = node.m_runs[i];
        const Run& chosen = node.m_runs[place];
        const uint32_t recent = run.Recent(now);
        const uint32_t chosenRecent = chosen.Recent(now);
        const bool older = platform::TickDiff(now, run.m_nLastTaken) > platform::TickDiff(now, chosen.m_nLastTaken);
        if (recent < chosenRecent || (recent == chosenRecent && older))
            place = i;
    }
    return place;
}

CRudpDupFilter::Node* CRudpDupFilter::Find(uint32_t address, uint16_t port) const {
    const Bucket& bucket = m_buckets[BucketIndex(address, port)];
    int32_t walked = 0;
    for (Node* node = bucket.m_pHead; node != nullptr; node = node->m_pBucketNext) {
        // The walk stops after as many nodes as the bucket counts; going further logs and reports
        // no node.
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
    Node* node = Find(address, port);
    // An unknown sender's datagram is always delivered, even when no node can be had and the
    // sender is not remembered.
    if (node == nullptr) {
        AddSender(address, port, transactionId, now);
        return false;
    }
    const Sighting sighting = Look(*node, transactionId, now);
    // Delivered, Refused and Old return before the age lists are touched, so copies do not keep a
    // sender alive; only a newly delivered id moves it to the young end.
    switch (sighting.known) {
    case Known::Delivered:
    case Known::Refused:
    case Known::Old:
        return true;
    case Known::Unseen:
    case Known::Ahead:
        node->m_runs[sighting.run].Take(transactionId, now);
        break;
    case Known::Outside: {
        // A run of its own beside the others.
        const size_t place = PlaceOfNewRun(*node, now);
        node->m_runs[place].Begin(transactionId, now);
        // m_nRuns grows only when the new run took a free slot; replacing a run keeps the count.
        node->m_nRuns = static_cast<uint8_t>(std::max<size_t>(node->m_nRuns, place + 1));
        break;
    }
    }
    // UnlinkAge finds the node's list by the old m_bHeard, which AppendYoung recomputes, so it
    // must come first. This is where a sender whose address became heard changes lists.
    UnlinkAge(node);
    AppendYoung(node);
    return false;
}

void CRudpDupFilter::AddSender(uint32_t address, uint16_t port, uint32_t transactionId, uint32_t now) {
    // A reused node may still hold an earlier sender's runs. Only run 0 is rewritten and m_nRuns
    // set to 1, so the rest are ignored until PlaceOfNewRun hands them out and Begin overwrites
    // them.
    Node* node = TakeNode();
    if (node == nullptr)
        return;
    node->m_nAddress = address;
    node->m_nPort = port;
    node->m_runs[0].Begin(transactionId, now);
    node->m_nRuns = 1;
    LinkBucket(node);
    AppendYoung(node);
    ++m_nLiveNodes;
}

void CRudpDupFilter::MarkRefused(uint32_t address, uint16_t port, uint32_t transactionId) {
    Node* node = Find(address, port);
    if (node == nullptr)
        return;
    const Sighting sighting = Look(*node, transactionId, platform::GetTickCount());
    // Only a Delivered sighting puts the id's bit inside the run's window, keeping the shift below
    // 64.
    if (sighting.known != Known::Delivered)
        return;
    Run& run = node->m_runs[sighting.run];
    run.m_nRefused |= uint64_t{1} << (run.m_nNewest - transactionId);
}

bool CRudpDupFilter::WasRefused(uint32_t address, uint16_t port, uint32_t transactionId) const {
    const Node* node = Find(address, port);
    if (node == nullptr)
        return false;
    // Old counts as refused, matching DuplicateTestAndSet, which never delivers an old copy.
    const Known known = Look(*node, transactionId, platform::GetTickCount()).known;
    return known == Known::Refused || known == Known::Old;
}

void CRudpDupFilter::Expire() {
    ExpireFrom(m_heard);
    ExpireFrom(m_strangers);
}

void CRudpDupFilter::ExpireFrom(AgeList& list) {
    // Each list is in order of last new id, so the sweep stops at the first node young enough.
    // Removed nodes join the free list through m_pBucketNext, which RemoveNode has just cleared.
    while (list.m_pOldest != nullptr && list.m_pOldest->m_stopwatch.Elapsed() > kMaxAgeMs) {
        Node* node = list.m_pOldest;
        RemoveNode(node);
        node->m_pBucketNext = m_pFree;
        m_pFree = node;
    }
}

CRudpDupFilter::Node* CRudpDupFilter::TakeNode() {
    // A block of 32 is allocated only when the free list is empty and fewer than kMaxNodes exist.
    // nothrow makes a failed allocation fall through to reuse. m_blocks owns the blocks; the free
    // list only links their nodes.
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
    // No node to be had: the sender not heard whose last new id is oldest gives up its node; a
    // heard sender's only when no other is left.
    Node* oldest = m_strangers.m_pOldest != nullptr ? m_strangers.m_pOldest : m_heard.m_pOldest;
    // The reused node leaves its bucket and age list and the live count drops; AddSender counts it
    // again.
    if (oldest != nullptr)
        RemoveNode(oldest);
    return oldest;
}

void CRudpDupFilter::LinkBucket(Node* node) {
    Bucket& bucket = m_buckets[BucketIndex(node->m_nAddress, node->m_nPort)];
    node->m_pBucketPrev = nullptr;
    // New nodes go to the head of the bucket chain.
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
    // Restarting the stopwatch makes a node's age the time since its last new id, which ExpireFrom
    // compares with kMaxAgeMs.
    node->m_stopwatch.Start();
    node->m_bHeard = m_heardPeers.IsHeard(node->m_nAddress);
    AgeList& list = AgeListOf(*node);
    node->m_pAgeNext = nullptr;
    node->m_pAgePrev = list.m_pYoungest;
    if (list.m_pYoungest != nullptr)
        list.m_pYoungest->m_pAgeNext = node;
    else
        list.m_pOldest = node;
    list.m_pYoungest = node;
}

void CRudpDupFilter::UnlinkAge(Node* node) {
    AgeList& list = AgeListOf(*node);
    if (node->m_pAgePrev != nullptr)
        node->m_pAgePrev->m_pAgeNext = node->m_pAgeNext;
    else
        list.m_pOldest = node->m_pAgeNext;
    if (node->m_pAgeNext != nullptr)
        node->m_pAgeNext->m_pAgePrev = node->m_pAgePrev;
    else
        list.m_pYoungest = node->m_pAgePrev;
    node->m_pAgeNext = nullptr;
    node->m_pAgePrev = nullptr;
}

void CRudpDupFilter::RemoveNode(Node* node) {
    UnlinkAge(node);
    UnlinkBucket(node);
    --m_nLiveNodes;
}
