// What this hub asks again of other hubs: hosts that never answer, more of them than the pool has
// places, delay neither another host's keys nor (beyond the period) their own later keys; each
// silent host holds one worker, the workers stay bounded however many hosts there are, and each
// host's work is done in the order it was given.
#include "foundation/AskAgain.h"
#include "foundation/HostWorkers.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr auto kBound = std::chrono::seconds(10);
constexpr uint32_t kPeriodMs = 1000;

// Far hosts as the asks meet them: a silent host's ask holds until the test lets them all go
// (as an ask waits for its time-out), a live host's ask is answered at once. Records the keys
// answered and counts the asks under way.
class FarHosts {
public:
    bool Ask(const std::string& key) {
        std::unique_lock hold(m_mutex);
        if (key.starts_with("live"))
            return true;
        ++m_nHeld;
        m_changed.notify_all();
        m_changed.wait(hold, [this] { return m_bLetGo; });
        --m_nHeld;
        return false;
    }
    void Answered(const std::string& key) {
        std::lock_guard hold(m_mutex);
        m_answered.push_back(key);
        m_changed.notify_all();
    }
    // Waits (bounded) until `count` silent asks are held.
    bool AwaitHeld(int count) {
        std::unique_lock hold(m_mutex);
        return m_changed.wait_for(hold, kBound, [&] { return m_nHeld >= count; });
    }
    // Waits (bounded) until the key is answered.
    bool AwaitAnswered(const std::string& key) {
        std::unique_lock hold(m_mutex);
        return m_changed.wait_for(hold, kBound, [&] { return std::ranges::count(m_answered, key) != 0; });
    }
    int Held() {
        std::lock_guard hold(m_mutex);
        return m_nHeld;
    }
    void LetGo() {
        std::lock_guard hold(m_mutex);
        m_bLetGo = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_nHeld = 0;
    bool m_bLetGo = false;
    std::vector<std::string> m_answered;
};

// The host of a key: the number after its first letters ("silent3" is asked of host 3).
uint32_t HostOf(const std::string& key) {
    return static_cast<uint32_t>(std::stoul(key.substr(key.find_first_of("0123456789"))));
}

// Time stands still unless a test moves it: a key is asked again only when the test says.
class AskAgainTest : public ::testing::Test {
protected:
    ~AskAgainTest() override { hosts.LetGo(); }

    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    FarHosts hosts;
    TAskAgain<std::string> asking{"AskAgainTest",
                                  {[this](const std::string& key) { return hosts.Ask(key); },
                                   [this](const std::string& key) { hosts.Answered(key); }, &HostOf},
                                  kPeriodMs};
};

// Twice as many hosts as the pool has places fall silent at once (a rack loses its power): each
// holds a worker of its own, and a live host's key is answered within 2 s.
TEST_F(AskAgainTest, MoreSilentHostsThanPlacesDelayNoOtherHostsKey) {
    constexpr int kSilent = 2 * static_cast<int>(CHostWorkers::kMostWorkers);
    for (int host = 1; host <= kSilent; ++host)
        asking.Add("silent" + std::to_string(host));
    ASSERT_TRUE(hosts.AwaitHeld(kSilent)) << "each silent host is asked on a worker of its own";
    const auto added = std::chrono::steady_clock::now();
    asking.Add("live" + std::to_string(kSilent + 1));
    EXPECT_TRUE(hosts.AwaitAnswered("live" + std::to_string(kSilent + 1)));
    EXPECT_LT(std::chrono::steady_clock::now() - added, std::chrono::seconds(2))
        << "a live host's key waits for no silent host";
    EXPECT_EQ(hosts.Held(), kSilent) << "the silent hosts are still asked";
}

TEST_F(AskAgainTest, AKeyAddedWhileItsHostIsAskedIsAskedRightAfterThatRound) {
    asking.Add("silent1");
    ASSERT_TRUE(hosts.AwaitHeld(1));
    asking.Add("live1");
    hosts.LetGo();
    // No time passes: the new key is not put off to the next period with the silent one.
    EXPECT_TRUE(hosts.AwaitAnswered("live1"));
}

// The work of a crowd of hosts that never answer: each holds one worker, up to the pool's bound
// (the places, kMostHeld more and the one that waits for a place), and each host's work is done in
// the order given once they answer. A short slow time lets the crowd reach the bound quickly.
TEST(HostWorkersTest, ACrowdOfSilentHostsHoldsAWorkerEachUpToTheBoundAndEachHostsWorkKeepsItsOrder) {
    constexpr size_t kMostThreads = CHostWorkers::kMostWorkers + CHostWorkers::kMostHeld + 1;
    constexpr uint32_t kHosts = kMostThreads + 8;
    constexpr int kPieces = 3;
    FarHosts hosts;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<int>> done(kHosts + 1);
    int doneCount = 0;
    CHostWorkers workers("HostWorkersTest", CHostWorkers::kMostWorkers, CHostWorkers::kWorkerIdle,
                         std::chrono::milliseconds(20));
    for (uint32_t host = 1; host <= kHosts; ++host) {
        for (int piece = 0; piece < kPieces; ++piece) {
            workers.Add(host, [&, host, piece] {
                static_cast<void>(hosts.Ask("silent"));
                std::lock_guard hold(mutex);
                done[host].push_back(piece);
                ++doneCount;
                changed.notify_all();
            });
        }
    }
    ASSERT_TRUE(hosts.AwaitHeld(static_cast<int>(kMostThreads))) << "a worker for each silent host";
    EXPECT_EQ(workers.GetWorkerCount(), kMostThreads) << "no more workers than the bound";
    EXPECT_EQ(hosts.Held(), static_cast<int>(kMostThreads));
    hosts.LetGo();
    std::unique_lock hold(mutex);
    ASSERT_TRUE(changed.wait_for(hold, kBound, [&] { return doneCount == static_cast<int>(kHosts) * kPieces; }));
    for (uint32_t host = 1; host <= kHosts; ++host)
        EXPECT_EQ(done[host], (std::vector<int>{0, 1, 2})) << "host " << host;
}

// Work given while Stop waits for a host's piece under way is dropped with the queue, and the
// host's later work is done, each piece once: the queue made while stopping was forgotten with
// its host still waiting, and a worker later took that host's empty queue.
TEST(HostWorkersTest, WorkGivenWhileStopRunsIsDroppedAndLaterWorkIsDoneOnce) {
    FarHosts hosts;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> done;
    const auto piece = [&](const std::string& name) {
        return [&, name] {
            std::lock_guard hold(mutex);
            done.push_back(name);
            changed.notify_all();
        };
    };
    CHostWorkers workers("HostWorkersTest");
    workers.Add(1, [&] { static_cast<void>(hosts.Ask("silent")); });
    ASSERT_TRUE(hosts.AwaitHeld(1));
    std::thread stopper([&] { workers.Stop(); });
    // Stop has taken the workers to join once none is counted; the piece under way still runs.
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (workers.GetWorkerCount() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    workers.Add(1, piece("during"));
    hosts.LetGo();
    stopper.join();
    workers.Add(1, piece("after1"));
    workers.Add(1, piece("after2"));
    std::unique_lock hold(mutex);
    ASSERT_TRUE(changed.wait_for(hold, kBound, [&] { return done.size() >= 2; }));
    EXPECT_EQ(done, (std::vector<std::string>{"after1", "after2"}));
}

}  // namespace
