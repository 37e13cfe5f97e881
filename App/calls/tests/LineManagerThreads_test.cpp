// The line manager's two outside threads: the scheduler's tick and the number paging of the
// service thread run while calls ring, lines bind and counts change on the application thread.
// Run under ThreadSanitizer, this shows the three threads share nothing unguarded.
#include "CallsTestSupport.h"

#include "foundation/Message.h"

#include <atomic>
#include <thread>

namespace calls_test {
namespace {

class LineManagerThreadsTest : public CallsFixture {};

TEST_F(LineManagerThreadsTest, RingsBindsTicksAndPagingRunTogether) {
    constexpr int kLines = 16;
    constexpr int kRounds = 40;
    FakeNetLine* nets[kLines];
    HPhoneLine lines[kLines];
    for (int i = 0; i < kLines; ++i)
        lines[i] = AddLine({"100", "200"}, nets[i]);
    RecordingStudio* studio = AddStudio({{"100"}, {"200", true}});
    PoolUpdate();

    std::atomic<bool> stop{false};
    std::atomic<int> pages{0};
    std::thread service([&] {
        while (!stop.load()) {
            CMessage reply(16, 16);
            const int32_t next = lineManager->PackNumberPage(0, reply);
            EXPECT_TRUE(next == 0 || next == CLineManager::kNumbersPerPage);
            ++pages;
        }
    });
    std::thread scheduler([&] {
        CAppMsg tick(0);
        tick.Set(MSG_POOL_UPDATE, lineManager);
        // The tick only posts; it is paced by the pump's queue so that it cannot flood it.
        while (!stop.load()) {
            if (GetApplication()->GetQueuedCount() < 4)
                static_cast<CMsgTarget*>(lineManager)->Dispatch(&tick);
            std::this_thread::yield();
        }
    });
    FakeNetLine* extra = nullptr;
    for (int round = 0; round < kRounds; ++round) {
        OnPump([&] { studio->answers.assign(kLines, round % 12); });
        const std::string number = std::to_string(300 + round);
        AddLine({number.c_str()}, extra);
        const int i = round % kLines;
        Ring(lines[i], nets[i], round % 2 == 0 ? "100" : "200");
        OnPump([&] {
            nets[i]->state = net_line_state::kIdle;
            PhoneLineOf(lines[i])->PostPhLineEvent(MSG_DROP_LINE);
        });
    }
    // The paging thread has run at least once before the end.
    while (pages.load() == 0)
        std::this_thread::yield();
    stop = true;
    service.join();
    scheduler.join();
    PoolUpdate();
    EXPECT_GT(pages.load(), 0);
    OnPump([&] {
        const CNumberEntry* entry = lineManager->FindEntry(CPhoneNumber("100"));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->m_nAvailable, kLines - 1) << "every line idle again; the hotline number reserves one";
    });
    CMessage reply(16, 16);
    lineManager->PackNumberPage(0, reply);
    EXPECT_EQ(reply.GetInt(MakeTag("NNUM")), 30);
}

}  // namespace
}  // namespace calls_test
