// Tests of the R/UDP duplicate filter: per-sender ids, doubled datagrams that
// arrive late, expiry on the injected clock, and the bound on its nodes.
#include "objects/rudp/RudpDupFilter.h"

#include <gtest/gtest.h>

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

TEST_F(RudpDupFilterTest, ADoubledDatagramOvertakenByTheNextOnesIsStillADuplicate) {
    for (uint32_t id = 100; id < 100 + CRudpDupFilter::kWindow; ++id)
        EXPECT_FALSE(m_filter.DuplicateTestAndSet(kHost, 7001, id));
    EXPECT_TRUE(m_filter.DuplicateTestAndSet(kHost, 7001, 100)) << "the oldest id of the window";
    EXPECT_TRUE(m_filter.DuplicateTestAndSet(kHost, 7001, 130));
    EXPECT_FALSE(m_filter.DuplicateTestAndSet(kHost, 7001, 99)) << "outside the window: the new latest";
    EXPECT_TRUE(m_filter.DuplicateTestAndSet(kHost, 7001, 99));
    EXPECT_FALSE(m_filter.DuplicateTestAndSet(kHost, 7001, 100)) << "the window moved with the latest";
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

// A refusal is kept with its id as the window moves on, for that sender and id only, and goes
// with the id when the window (or a new node for the sender) leaves it behind.
TEST_F(RudpDupFilterTest, ARefusedIdIsRememberedAsRefusedWhileItsIdIs) {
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
    EXPECT_FALSE(m_filter.DuplicateTestAndSet(kHost, 7001, 10 + CRudpDupFilter::kWindow));
    EXPECT_FALSE(m_filter.WasRefused(kHost, 7001, 10)) << "out of the window";
    EXPECT_FALSE(m_filter.DuplicateTestAndSet(kHost, 7001, 10)) << "outside the window: the new latest";
    EXPECT_FALSE(m_filter.WasRefused(kHost, 7001, 10)) << "a new datagram with the id";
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

}  // namespace
