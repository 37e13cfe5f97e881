// The MVIP timeslot manager: the free chain alone and under several threads, and legs across
// two Varix cards that take and give back bus timeslots through the audio system thread.
#include "AudioTestSupport.h"

#include "HubAudio/AudioSysThread.h"
#include "HubAudio/Connect64Local.h"

#include <atomic>
#include <thread>

namespace {

using audio_testing::AudioHubTest;

// Each test gets the hub's own MVIP manager from the fixture's managers, so the free chain starts
// with every slot free.
class MvipTest : public AudioHubTest {
protected:
    MvipMgr& m_mvip = m_managers.GetMvipMgr();
};

TEST_F(MvipTest, AllocHandsOutTheSlotsInOrderAndAFreedSlotComesBackFirst) {
    for (int32_t slot = 0; slot < MvipMgr::kSlotCount; ++slot)
        ASSERT_EQ(m_mvip.Alloc(), slot);
    EXPECT_EQ(m_mvip.Alloc(), MvipMgr::kNoSlot);
    // Freed slots go on the head of the chain: after 17 then 200 are freed, Alloc returns 200
    // first, then 17, then kNoSlot again.
    m_mvip.Free(17);
    m_mvip.Free(200);
    EXPECT_EQ(m_mvip.Alloc(), 200);
    EXPECT_EQ(m_mvip.Alloc(), 17);
    EXPECT_EQ(m_mvip.Alloc(), MvipMgr::kNoSlot);
}

TEST_F(MvipTest, OutOfRangeAndDoubleFreesChangeNothing) {
    EXPECT_EQ(m_mvip.Alloc(), 0);
    // Slots outside the manager's range are ignored by Free, neither added to the chain nor
    // counted.
    for (int32_t slot : {-1, 256, 4096})
        m_mvip.Free(slot);
    m_mvip.Free(5);  // still free: freeing it again would loop the chain
    // Only slot 0 is held, so one slot short of the full count shows that neither the out-of-range
    // frees nor the second free of 5 added a slot.
    EXPECT_EQ(m_mvip.CountFree(), MvipMgr::kSlotCount - 1);
    EXPECT_EQ(m_mvip.Alloc(), 1);
}

TEST_F(MvipTest, ReserveTakesAFreeSlotOutOfTheChainOnly) {
    EXPECT_TRUE(m_mvip.ReserveSlot(0));    // the head
    EXPECT_TRUE(m_mvip.ReserveSlot(100));  // inside the chain
    EXPECT_FALSE(m_mvip.ReserveSlot(100));
    EXPECT_FALSE(m_mvip.ReserveSlot(256));
    EXPECT_FALSE(m_mvip.ReserveSlot(-1));
    EXPECT_EQ(m_mvip.CountFree(), MvipMgr::kSlotCount - 2);
    // With 0 and 100 reserved, the chain skips both: Alloc gives 1 through 99, then 101.
    EXPECT_EQ(m_mvip.Alloc(), 1);
    for (int32_t slot = 2; slot < 100; ++slot)
        ASSERT_EQ(m_mvip.Alloc(), slot);
    EXPECT_EQ(m_mvip.Alloc(), 101);
}

TEST_F(MvipTest, SeveralThreadsNeverShareASlotAndLoseNone) {
    constexpr int kThreads = 4;
    constexpr int kCycles = 20000;
    // One counter per slot records how many threads hold that slot at once; any value above one is
    // a clash.
    std::atomic<int> holders[MvipMgr::kSlotCount] = {};
    std::atomic<int> clashes{0};
    std::atomic<int> exhausted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kCycles; ++i) {
                int32_t slot = m_mvip.Alloc();
                if (slot == MvipMgr::kNoSlot) {
                    exhausted.fetch_add(1);
                    continue;
                }
                // fetch_add returns the count before this thread's increment, so a nonzero value
                // means another thread holds the same slot.
                if (holders[slot].fetch_add(1) != 0)
                    clashes.fetch_add(1);
                // The count drops before Free, so the next thread to get this slot never sees this
                // holder.
                holders[slot].fetch_sub(1);
                m_mvip.Free(slot);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(clashes.load(), 0);
    // Each thread holds at most one slot at a time, so running out could only mean slots lost from
    // the chain.
    EXPECT_EQ(exhausted.load(), 0);
    EXPECT_EQ(m_mvip.CountFree(), MvipMgr::kSlotCount);
}

class MvipLegTest : public AudioHubTest {
protected:
    void SetUp() override {
        AudioHubTest::SetUp();
        // Opens two Varix cards, so a leg between them needs a bus timeslot from the manager.
        ASSERT_EQ(OpenHub("devices 2\npcmbase 1 65792\n"), 2);
        AudioSysStart();
    }
    void TearDown() override {
        AudioSysStop();
        AudioHubTest::TearDown();
    }
};

TEST_F(MvipLegTest, ConnectCyclesFromSeveralThreadsEndWithEverySlotFreeAndNoCrosspoint) {
    constexpr int kThreads = 4;
    constexpr int kCyclesPerThread = 25000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread uses its own channel index on both cards, so threads share the manager but
        // no channel.
        threads.emplace_back([t] {
            Route64* a = GetVarix(0)->GetChannel(t);
            Route64* b = GetVarix(1)->GetChannel(t);
            for (int i = 0; i < kCyclesPerThread; ++i) {
                AudioSysConnect(a, b);
                AudioSysDisconnect(a);
                // Keeps the queue short without waiting after every cycle.
                if (i % 1000 == 999)
                    AudioSysCall([] {});
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // An empty call on the audio thread runs after every queued connect and disconnect, so the
    // checks below see them all done.
    AudioSysCall([] {});
    EXPECT_EQ(m_managers.GetMvipMgr().CountFree(), MvipMgr::kSlotCount);
    EXPECT_TRUE(UnitOf(0)->Crosspoints().empty());
    EXPECT_TRUE(UnitOf(1)->Crosspoints().empty());
    for (int32_t channel = 0; channel < kThreads; ++channel)
        EXPECT_EQ(GetVarix(0)->GetChannel(channel)->GetLocalLeg(), nullptr);
}

TEST_F(MvipLegTest, WithEveryBusSlotTakenALegAcrossCardsFailsAndHoldsNone) {
    audio_testing::TraceCapture trace({0});
    for (int32_t slot = 0; slot < MvipMgr::kSlotCount; ++slot)
        ASSERT_TRUE(m_managers.GetMvipMgr().ReserveSlot(slot));
    Route64* a = GetVarix(0)->GetChannel(0);
    AudioSysConnect(a, GetVarix(1)->GetChannel(0));
    AudioSysCall([] {});
    EXPECT_EQ(trace.Count("ERROR! LC64:DoConnect: MVIP channel allocation failed!"), 1);
    EXPECT_TRUE(UnitOf(0)->Crosspoints().empty());
    EXPECT_TRUE(UnitOf(1)->Crosspoints().empty());
    // The failed connect still leaves a local leg on the channel, holding no MVIP channel; the
    // disconnect below removes it.
    ASSERT_NE(a->GetLocalLeg(), nullptr);
    EXPECT_EQ(static_cast<Connect64Local*>(a->GetLocalLeg())->GetAuxMvipChannel(), Connect64Local::kNoMvipChannel);
    AudioSysDisconnect(a);
    AudioSysCall([] {});
    EXPECT_EQ(a->GetLocalLeg(), nullptr);
}

}  // namespace
