// The workers that send ring and drop requests to other hubs' studios are a small pool: 2,000
// far hubs rung at once over loopback R/UDP cost no more threads than the pool has, every ring is
// answered, and the workers end once the hubs fall silent. A studio that goes takes its queued
// requests with it.
#include "FarStudioFixture.h"

#include "calls/FarStudioRequests.h"
#include "objects/rudp/RudpReplySocket.h"

#include <atomic>
#include <filesystem>
#include <iterator>
#include <set>
#include <system_error>

namespace calls_test {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kFirstForgedHost = 0x0B000000;
constexpr uint32_t kForgedHosts = 2000;
constexpr std::chrono::milliseconds kIdle{200};

// The threads of this process.
size_t ThreadCount() {
    std::error_code error;
    const std::filesystem::directory_iterator tasks("/proc/self/task", error);
    return error ? 0 : static_cast<size_t>(std::distance(tasks, std::filesystem::directory_iterator()));
}

// Counts the answers the pump delivers and keeps their positions by serial.
class AnswerTarget final : public CMsgTarget {
public:
    bool Dispatch(CAppMsg* message) override {
        const auto* answer = static_cast<CFarRingAnswerMsg*>(message);
        positions[answer->GetSerial()] = answer->GetPosition();
        ++count;
        return true;
    }

    // Written on the pump.
    std::map<uint32_t, int32_t> positions;
    std::atomic<size_t> count{0};
};

class FarStudioWorkersTest : public FarStudioFixture {
protected:
    // A proxy of the far studio under another host id, served at the far studio's address.
    HStudioProxy ForgedStudio(uint32_t hostId) {
        {
            CObjDirWriteLock directory;
            directory->SetAddress(hostId, OT_STUDIO, kLoopback, m_nPort);
        }
        HStudioProxy studio;
        studio.Create();
        HNetObj(studio).SetHostId(hostId);
        HNetObj(studio).SetIndex(kFarStudioIndex);
        return studio;
    }
    void SetUp() override {
        FarStudioFixture::SetUp();
        CObjDirReadLock directory;
        m_nPort = directory->GetAddress(kFarHost, OT_STUDIO)->GetPort();
    }

    AnswerTarget answers;
    HPhoneLine line;

private:
    uint16_t m_nPort = 0;
};

TEST_F(FarStudioWorkersTest, TwoThousandFarHubsCostAtMostThePoolAndTheWorkersEndWhenTheyFallSilent) {
    FakeNetLine* net = nullptr;
    line = AddLine({"100"}, net);
    std::vector<HStudioProxy> studios;
    for (uint32_t i = 0; i < kForgedHosts; ++i)
        studios.push_back(ForgedStudio(kFirstForgedHost + i));
    far->SetAnswer(2, false);
    // The process's late-reply watch starts with its first reply socket and stays: counted before.
    ASSERT_NE(RudpThreadReplySocket(), nullptr);
    const size_t before = ThreadCount();
    CFarStudioRequests requests(&answers, kIdle);
    OnPump([&] {
        for (uint32_t i = 0; i < kForgedHosts; ++i)
            requests.Ring(studios[i], HPhoneLineBase(line), i);
    });
    size_t most = 0;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (answers.count < kForgedHosts && std::chrono::steady_clock::now() < deadline) {
        most = std::max(most, ThreadCount());
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(answers.count, kForgedHosts) << "every far hub's ring is answered";
    // The pool's places and the worker that waits for the next place.
    EXPECT_LE(most, before + CFarStudioRequests::kMaxWorkers + 1) << "threads while 2,000 hubs were rung";
    EXPECT_GT(most, before) << "the rings went out on workers";
    OnPump([&] {
        EXPECT_EQ(answers.positions.size(), kForgedHosts);
        EXPECT_EQ(answers.positions[kForgedHosts - 1], 2);
    });
    const auto silent = std::chrono::steady_clock::now() + 20s;
    while ((requests.GetWorkerCount() > 0 || ThreadCount() > before) && std::chrono::steady_clock::now() < silent)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(requests.GetWorkerCount(), 0u) << "the workers end once the far hubs fall silent";
    EXPECT_EQ(ThreadCount(), before);
    requests.Stop();
}

TEST_F(FarStudioWorkersTest, AStudioThatGoesTakesItsQueuedRequestsAndItsQueuedRingsAreAnsweredAtOnce) {
    FakeNetLine* net = nullptr;
    line = AddLine({"100"}, net);
    const HStudioProxy slow = ForgedStudio(kFirstForgedHost);
    const HStudioProxy other = ForgedStudio(kFirstForgedHost + 1);
    far->SetAnswer(-1, true);
    CFarStudioRequests requests(&answers, kIdle);
    OnPump([&] {
        requests.Ring(slow, HPhoneLineBase(line), 1);
        requests.Ring(slow, HPhoneLineBase(line), 2);
        requests.Drop(slow, HPhoneLineBase(line));
        requests.Ring(slow, HPhoneLineBase(line), 3);
    });
    ASSERT_EQ(far->WaitForCalls(1).size(), 1u) << "the first ring is out and held";
    OnPump([&] { requests.Forget(slow); });
    ASSERT_TRUE(WaitOnPump([&] { return answers.count == 2; }));
    OnPump([&] {
        EXPECT_EQ(answers.positions, (std::map<uint32_t, int32_t>{{2, -1}, {3, -1}})) << "the queued rings";
        requests.Ring(other, HPhoneLineBase(line), 4);
    });
    ASSERT_EQ(far->WaitForCalls(2).size(), 2u) << "another hub is served while the first waits";
    ASSERT_TRUE(far->Answer(5));
    ASSERT_TRUE(far->Answer(6));
    ASSERT_TRUE(WaitOnPump([&] { return answers.count == 4; }));
    OnPump([&] {
        EXPECT_EQ(answers.positions[1], 5);
        EXPECT_EQ(answers.positions[4], 6);
    });
    OnPump([&] { requests.Drop(slow, HPhoneLineBase(line)); });
    EXPECT_EQ(far->WaitForCalls(3), (std::vector<std::string>{"ring -1", "ring -1", "drop -1"}))
        << "nothing queued for the studio that went was sent";
    requests.Stop();
}

}  // namespace
}  // namespace calls_test
