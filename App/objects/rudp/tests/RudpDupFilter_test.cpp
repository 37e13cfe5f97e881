// Tests of the R/UDP duplicate filter: per-sender ids, doubled datagrams that
// arrive late (however many of the sender's next ones overtook them), a
// restarted sender, expiry on the injected clock, the bound on its nodes, and a
// stranger's forged datagrams beside a heard peer's run.
#include "objects/rudp/RudpDupFilter.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/Clock.h"

namespace {

constexpr uint32_t kHost = 0x0A000001;

class RudpDupFilterTest : public ::testing::Test {
protected:
    platform::FakeClock m_clock;
    platform::ScopedClock m_scope{m_clock};
    CRudpDupFilter m_filter;
};

TEST_F(RudpDupFilterTest, SameSenderAndIdIsADuplicate) {
    EXPECT_FALSE(m_filter.DuplicateTestAndSet(kHost, 7001, 5));
    EXPECT_TRUE(m_filter.DuplicateTestAndSet(kHost, 7001, 5));
    EXPECT_TRUE(m_filter.DuplicateTestAndSet(kHost, 7001, 5));
    // Another port or address is another sender.
    EXPECT_FALSE(m_filter.DuplicateTestAndSet(kHost, 7002, 5));
    EXPECT_FALSE(m_filter.DuplicateTestAndSet(kHost + 1, 7001, 5));
    EXPECT_EQ(m_filter.GetNodeCount(), 3u);
}

TEST_F(RudpDupFilterTest, ANewIdBecomesTheSendersLatest) {
    EXPECT_FALSE(m_filter.DuplicateTestAndSet(kHost, 7001, 5));
    EXPECT_FALSE(m_filter.DuplicateTestAndSet(kHost, 7001, 6));
    EXPECT_TRUE(m_filter.DuplicateTestAndSet(kHost, 7001, 6));
    EXPECT_EQ(m_filter.GetNodeCount(), 1u) << "one node per sender";
}

// A copy that comes after any number of its sender's next datagrams is never delivered again, and
// does not make the filter forget the ids delivered after it: each copy of a recent id is refused
// as old once the window has passed it, and the sender's next id is delivered as the next.
TEST_F(RudpDupFilterTest, ACopyOvertakenByAnyNumberOfTheSendersNextOnesIsNeverDeliveredAgain) {
    constexpr uint32_t kFirst = 0xFFFFF000;  // the ids wrap on the way
    constexpr uint32_t kCount = 10000;
    for (uint32_t id = kFirst; id != kFirst + kCount; ++id)
        ASSERT_FALSE(m_filter.DuplicateTestAndSet(kHost, 7001, id)) << id;
    const uint32_t newest = kFirst + kCount - 1;
    for (const uint32_t behind :
         {0u, 1u, CRudpDupFilter::kWindow - 1, CRudpDupFilter::kWindow, 65u, 1000u, kCount - 1}) {
        EXPECT_TRUE(m_filter.DuplicateTestAndSet(kHost, 7001, newest - behind)) << behind << " behind";
        EXPECT_EQ(m_filter.WasRefused(kHost, 7001, newest - behind), behind >= CRudpDupFilter::kWindow)
            << behind << " behind: a copy of a delivered id is answered as it was; an older one is refused";
    }
    for (const uint32_t behind : {0u, 1u, 63u})
        EXPECT_TRUE(m_filter.DuplicateTestAndSet(kHost, 7001, newest - behind))
            << "still known, " << behind << " behind";
    EXPECT_FALSE(m_filter.DuplicateTestAndSet(kHost, 7001, newest + 1)) << "the next id";
    EXPECT_EQ(m_filter.GetNodeCount(), 1u);
    EXPECT_EQ(m_filter.GetAllocatedNodes(), CRudpDupFilter::kNodesPerBlock) << "a sender's ids take one node";
}

// A restarted sender starts from another first id: it is heard at once, wherever that id lies,
// and the copies of its old run that are still on the way stay copies (they neither come through
// nor start a run again); the new run goes on as any.
TEST_F(RudpDupFilterTest, ARestartedSenderIsHeardAtOnceAndItsOldCopiesStayCopies) {
    struct Case {
        const char* what;
        uint32_t restart;
    } cases[] = {{"far ahead", 0x80000000}, {"far behind", 0x00010000}, {"just behind the old span", 0x0FFFE000}};
    uint16_t port = 7001;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++port;
        for (uint32_t id = 0x10000000; id < 0x10000000 + 200; ++id)
            ASSERT_FALSE(m_filter.DuplicateTestAndSet(kHost, port, id));
        EXPECT_FALSE(m_filter.DuplicateTestAndSet(kHost, port, c.restart)) << "the new run's first id";
        for (const uint32_t old : {0x10000000u + 199, 0x10000000u + 150, 0x10000000u + 100})
            EXPECT_TRUE(m_filter.DuplicateTestAndSet(kHost, port, old)) << "a copy of the old run";
        EXPECT_TRUE(m_filter.DuplicateTestAndSet(kHost, port, c.restart)) << "a copy of the new run's first";
        for (uint32_t id = c.restart + 1; id < c.restart + 100; ++id)
            ASSERT_FALSE(m_filter.DuplicateTestAndSet(kHost, port, id)) << "the new run goes on";
        EXPECT_TRUE(m_filter.DuplicateTestAndSet(kHost, port, c.restart + 99));
    }
}

// Old ids are known for as long as a copy can come: a sender's recent ids for kRecentMs at least.
// After twice that with no new id, an id behind the window is another run, and heard.
TEST_F(RudpDupFilterTest, OldIdsAreKnownWhileTheirCopiesCanStillCome) {
    for (uint32_t id = 1000; id < 1200; ++id)
        ASSERT_FALSE(m_filter.DuplicateTestAndSet(kHost, 7001, id));
    m_clock.Advance(CRudpDupFilter::kRecentMs - 1);
    EXPECT_TRUE(m_filter.DuplicateTestAndSet(kHost, 7001, 1000)) << "within kRecentMs";
    m_clock.Advance(CRudpDupFilter::kRecentMs);
    EXPECT_TRUE(m_filter.DuplicateTestAndSet(kHost, 7001, 1000)) << "the last period's ids are still recent";
    m_clock.Advance(1);
    EXPECT_FALSE(m_filter.DuplicateTestAndSet(kHost, 7001, 1000)) << "no copy comes this late: another run";
}

// A datagram that fits none of a sender's runs starts a run beside them; a new run takes the place
// of the run with the fewest recent ids, the oldest of those: a busy run keeps its place however
// many such datagrams come.
TEST_F(RudpDupFilterTest, ANewRunTakesThePlaceOfTheRunWithTheFewestRecentIds) {
    for (uint32_t id = 1000; id < 1100; ++id)
        ASSERT_FALSE(m_filter.DuplicateTestAndSet(kHost, 7001, id));
    for (uint32_t far = 1; far <= 2 * CRudpDupFilter::kRunsPerSender; ++far) {
        m_clock.Advance(1);
        EXPECT_FALSE(m_filter.DuplicateTestAndSet(kHost, 7001, far << 28)) << "a run of its own";
    }
    EXPECT_TRUE(m_filter.DuplicateTestAndSet(kHost, 7001, 1099)) << "the busy run kept its place";
    EXPECT_TRUE(m_filter.DuplicateTestAndSet(kHost, 7001, 1050)) << "an old copy of the busy run";
    EXPECT_FALSE(m_filter.DuplicateTestAndSet(kHost, 7001, 1100)) << "the busy run goes on";
    const uint32_t newest = 2 * CRudpDupFilter::kRunsPerSender;
    for (uint32_t far = newest; far > newest + 1 - CRudpDupFilter::kRunsPerSender; --far)
        EXPECT_TRUE(m_filter.DuplicateTestAndSet(kHost, 7001, far << 28)) << "the latest runs are kept";
    EXPECT_FALSE(m_filter.DuplicateTestAndSet(kHost, 7001, 1u << 28)) << "the oldest of the least used gave way";
    EXPECT_EQ(m_filter.GetNodeCount(), 1u);
}

TEST_F(RudpDupFilterTest, AnIdThatArrivesLateIsDeliveredOnce) {
    EXPECT_FALSE(m_filter.DuplicateTestAndSet(kHost, 7001, 10));
    EXPECT_FALSE(m_filter.DuplicateTestAndSet(kHost, 7001, 12));
    EXPECT_FALSE(m_filter.DuplicateTestAndSet(kHost, 7001, 11));
    EXPECT_TRUE(m_filter.DuplicateTestAndSet(kHost, 7001, 11));
    EXPECT_TRUE(m_filter.DuplicateTestAndSet(kHost, 7001, 12));
    // Across the wrap of the id: 0xFFFFFFFF is just behind 1.
    EXPECT_FALSE(m_filter.DuplicateTestAndSet(kHost, 7002, 0xFFFFFFFF));
    EXPECT_FALSE(m_filter.DuplicateTestAndSet(kHost, 7002, 1));
    EXPECT_TRUE(m_filter.DuplicateTestAndSet(kHost, 7002, 0xFFFFFFFF));
}

// A refusal is kept with its id as the window moves on, for that sender and id only; once the
// window has passed the id, its copies are refused as old ones.
TEST_F(RudpDupFilterTest, ARefusedIdStaysRefused) {
    EXPECT_FALSE(m_filter.DuplicateTestAndSet(kHost, 7001, 10));
    m_filter.MarkRefused(kHost, 7001, 10);
    EXPECT_FALSE(m_filter.DuplicateTestAndSet(kHost, 7001, 11));
    EXPECT_FALSE(m_filter.DuplicateTestAndSet(kHost, 7002, 10));
    EXPECT_TRUE(m_filter.WasRefused(kHost, 7001, 10));
    EXPECT_FALSE(m_filter.WasRefused(kHost, 7001, 11)) << "the next id was not refused";
    EXPECT_FALSE(m_filter.WasRefused(kHost, 7002, 10)) << "another sender's id";
    EXPECT_FALSE(m_filter.WasRefused(kHost + 1, 7001, 10)) << "a sender not heard";
    EXPECT_FALSE(m_filter.DuplicateTestAndSet(kHost, 7001, 10 + CRudpDupFilter::kWindow - 1));
    EXPECT_TRUE(m_filter.WasRefused(kHost, 7001, 10)) << "the oldest id of the window";
    EXPECT_FALSE(m_filter.WasRefused(kHost, 7001, 11));
    for (uint32_t id = 10 + CRudpDupFilter::kWindow; id < 500; ++id)
        ASSERT_FALSE(m_filter.DuplicateTestAndSet(kHost, 7001, id));
    EXPECT_TRUE(m_filter.DuplicateTestAndSet(kHost, 7001, 10)) << "a copy far behind";
    EXPECT_TRUE(m_filter.WasRefused(kHost, 7001, 10));
    EXPECT_TRUE(m_filter.WasRefused(kHost, 7001, 11)) << "an old copy is refused, whatever its first got";
}

TEST_F(RudpDupFilterTest, SenderIsForgottenAfterTenSecondsOfSilence) {
    EXPECT_FALSE(m_filter.DuplicateTestAndSet(kHost, 7001, 5));
    EXPECT_FALSE(m_filter.DuplicateTestAndSet(kHost, 7002, 9));
    m_clock.Advance(6000);
    // Traffic from 7002 keeps it young.
    EXPECT_FALSE(m_filter.DuplicateTestAndSet(kHost, 7002, 10));
    m_clock.Advance(4000);
    m_filter.Expire();
    EXPECT_EQ(m_filter.GetNodeCount(), 2u) << "10000 ms is not older than 10000 ms";
    m_clock.Advance(1);
    m_filter.Expire();
    EXPECT_EQ(m_filter.GetNodeCount(), 1u);
    EXPECT_FALSE(m_filter.DuplicateTestAndSet(kHost, 7001, 5)) << "a repeated id after the silence is delivered";
    EXPECT_TRUE(m_filter.DuplicateTestAndSet(kHost, 7002, 10));
    m_clock.Advance(10001);
    m_filter.Expire();
    EXPECT_EQ(m_filter.GetNodeCount(), 0u);
    EXPECT_EQ(m_filter.GetAllocatedNodes(), CRudpDupFilter::kNodesPerBlock) << "expired nodes are reused";
}

TEST_F(RudpDupFilterTest, AFloodOfSendersReusesTheOldestNodes) {
    const uint32_t senders = CRudpDupFilter::kMaxNodes + 500;
    for (uint32_t i = 0; i < senders; ++i)
        EXPECT_FALSE(m_filter.DuplicateTestAndSet(kHost + i, 7001, 1));
    EXPECT_EQ(m_filter.GetAllocatedNodes(), CRudpDupFilter::kMaxNodes);
    EXPECT_EQ(m_filter.GetNodeCount(), CRudpDupFilter::kMaxNodes);
    EXPECT_TRUE(m_filter.DuplicateTestAndSet(kHost + senders - 1, 7001, 1)) << "the latest senders are kept";
    EXPECT_FALSE(m_filter.DuplicateTestAndSet(kHost, 7001, 1)) << "the oldest gave its node up";
}

// A peer this hub has heard of, which asked in a run of ids, 5 ms apart, the last 10 ms ago; a
// stranger's datagrams come beside it.
class HeardPeerBesideForgery {
public:
    static constexpr uint32_t kPeer = 0x0A000002;
    static constexpr uint16_t kPeerPort = 40001;
    static constexpr uint32_t kFirst = 0x5000F000;
    static constexpr uint32_t kRun = 200;
    static constexpr uint32_t kNewest = kFirst + kRun - 1;
    // The new requests the peer goes on with.
    static constexpr uint32_t kNext = CRudpDupFilter::kWindow;

    HeardPeerBesideForgery() {
        m_heard.SetLearned({kPeer});
        for (uint32_t id = kFirst; id <= kNewest; ++id) {
            EXPECT_FALSE(m_filter.DuplicateTestAndSet(kPeer, kPeerPort, id));
            m_clock.Advance(5);
        }
        m_clock.Advance(10);
    }

    CRudpDupFilter& Filter() { return m_filter; }

    // The peer goes on: copies of its requests of before (each not delivered; answered as its
    // first while in the window, else refused as old), then new ones, each delivered, and copies
    // of them that are not. The ids delivered twice, and the new ones refused.
    std::pair<int, int> GoOn() {
        int twice = 0;
        int refused = 0;
        for (const uint32_t behind : {0u, 1u, CRudpDupFilter::kWindow - 1, CRudpDupFilter::kWindow, kRun - 1}) {
            const uint32_t copy = kNewest - behind;
            twice += m_filter.DuplicateTestAndSet(kPeer, kPeerPort, copy) ? 0 : 1;
            EXPECT_EQ(m_filter.WasRefused(kPeer, kPeerPort, copy), behind >= CRudpDupFilter::kWindow) << behind;
        }
        for (uint32_t id = kNewest + 1; id <= kNewest + kNext; ++id) {
            m_clock.Advance(5);
            if (m_filter.DuplicateTestAndSet(kPeer, kPeerPort, id)) {
                ++refused;
                continue;
            }
            twice += m_filter.DuplicateTestAndSet(kPeer, kPeerPort, id) ? 0 : 1;
            twice += m_filter.DuplicateTestAndSet(kPeer, kPeerPort, id - 1) ? 0 : 1;
            EXPECT_FALSE(m_filter.WasRefused(kPeer, kPeerPort, id)) << "a copy of a new request is answered as it";
        }
        return {twice, refused};
    }

private:
    platform::FakeClock m_clock;
    platform::ScopedClock m_scope{m_clock};
    CRudpHeardPeers m_heard;
    CRudpDupFilter m_filter{m_heard};
};

// Each forgery beside the peer's run: one datagram with the peer's address and port and an id far
// from its run, one with an id just ahead of its window (within what the run's recent ids reach,
// beyond the new ones the peer goes on with), and one datagram from each of 4,096 fresh addresses.
// After it, no copy of the peer's requests is delivered twice and none of its new requests is
// refused.
TEST(RudpDupFilterForged, AStrangersForgedDatagramsCostAHeardPeerNothing) {
    using Peer = HeardPeerBesideForgery;
    const struct {
        const char* what;
        std::function<void(CRudpDupFilter&)> forge;
    } cases[] = {
        {"a far id",
         [](CRudpDupFilter& filter) {
             static_cast<void>(filter.DuplicateTestAndSet(Peer::kPeer, Peer::kPeerPort, Peer::kNewest + 0x40000000));
         }},
        {"a near id ahead",
         [](CRudpDupFilter& filter) {
             const uint32_t ahead = Peer::kNewest + Peer::kNext + 20;
             static_cast<void>(filter.DuplicateTestAndSet(Peer::kPeer, Peer::kPeerPort, ahead));
         }},
        {"4,096 fresh senders",
         [](CRudpDupFilter& filter) {
             for (uint32_t i = 0; i < CRudpDupFilter::kMaxNodes; ++i)
                 static_cast<void>(filter.DuplicateTestAndSet(0x0B000000 + i, 4000, 1));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Peer peer;
        c.forge(peer.Filter());
        const auto [twice, refused] = peer.GoOn();
        EXPECT_EQ(twice, 0) << "copies of the peer's requests delivered twice";
        EXPECT_EQ(refused, 0) << "new requests of the peer refused";
    }
}

}  // namespace
