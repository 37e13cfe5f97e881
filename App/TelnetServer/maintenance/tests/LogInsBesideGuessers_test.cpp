// Honest log-ins beside a stranger who guesses a director console's password from fresh
// addresses: the console service and the maintenance console check their passwords at the
// process's two places for hashes, so a guess whose connection has closed must cost nobody a
// hash, and one whose connection waits for its answer must hold an honest log-in back by no more
// than the hashes ahead of it. Both services run in this process with hashes of the cost a hub
// stores, as in a hub.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "RegistryAccess/NetRegCommon.h"
#include "TelnetServer/maintenance/MaintenanceConsole.h"
#include "TelnetServer/maintenance/tests/MaintenanceTestSupport.h"
#include "TelnetServer/tests/ConsoleClient.h"
#include "directors/ap/tests/APConsole.h"
#include "platform/HashTurns.h"
#include "platform/PasswordHash.h"
#include "testing/BoundedWait.h"
#include "testing/RegistryValues.h"
#include "testing/TempRoot.h"

namespace {

using namespace std::chrono_literals;
using ap_test::Console;
using Clock = std::chrono::steady_clock;

// The honest director console and maintenance caller, each on an address of its own.
constexpr uint32_t kHonestConsole = 0x7F000001;
constexpr uint32_t kHonestCaller = 0x7F000002;
// The guessers' first address; each connection takes the next.
constexpr uint32_t kFreshFrom = 0x7F020001;
constexpr auto kAttack = 10s;
constexpr auto kAfter = 5s;
// A log-in beside guessers whose connections closed: the connection, the hashes under way as it
// came, its own and the answer. About a second pinned to two cores under AddressSanitizer
// (the figure is recorded); the bound has room for two such tests sharing those cores, each
// hash taking twice as long. That the closed guesses cost it nothing is judged by the hashes it
// waited for.
constexpr auto kLogInBound = 10s;
// A log-in that waits for the hashes of guessers still connected: it is judged by how many it
// waited for, within the log-in time a service gives.
constexpr auto kLogInTime = 30s;
// How soon the threads of the connections that went have ended, leaving the honest console's own
// at most.
constexpr auto kThreadsBackBound = 5s;
constexpr size_t kHonestConsoleThreads = 1;
// How often each guesser sends a guess.
constexpr auto kGuessPause = 25ms;

enum class Guess { ClosesAtOnce, AwaitsItsAnswer };

// The threads of this process now.
int CountThreads() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    }
    return -1;
}

// Threads that each send a wrong password for a user who has one, from a fresh address each
// time, once every kGuessPause, and close the connection at once or once it is answered.
class Guessers {
public:
    Guessers(uint16_t port, int threads, Guess guess) {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this, port, guess] { Run(port, guess); });
    }
    ~Guessers() { Stop(); }
    void Stop() {
        m_stop = true;
        for (std::thread& thread : m_threads) {
            if (thread.joinable())
                thread.join();
        }
    }
    [[nodiscard]] uint64_t Sent() const { return m_sent.load(); }

private:
    void Run(uint16_t port, Guess guess) {
        while (!m_stop.load()) {
            const auto next = Clock::now() + kGuessPause;
            {
                Console console(port, NextAddress());
                if (console.SendLogIn("alice", "wrong"))
                    ++m_sent;
                if (guess == Guess::AwaitsItsAnswer)
                    (void)console.ReadReply();
            }
            std::this_thread::sleep_until(next);
        }
    }
    uint32_t NextAddress() {
        for (;;) {
            const uint32_t address = m_next.fetch_add(1);
            if ((address & 0xFF) != 0 && (address & 0xFF) != 0xFF)
                return address;
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<uint32_t> m_next{kFreshFrom};
    std::atomic<uint64_t> m_sent{0};
    std::vector<std::thread> m_threads;
};

// One honest try: how long it took from its connect to its success, the hashes computed
// meanwhile (its own among them), and whether it got in.
struct STry {
    bool loggedIn = false;
    Clock::duration took{};
    uint64_t hashes = 0;
};

// Tries that a person makes once a second on a thread of its own, kept in order.
class EverySecond {
public:
    explicit EverySecond(std::function<STry()> logIn) : m_logIn(std::move(logIn)) {
        m_thread = std::thread([this] { Run(); });
    }
    ~EverySecond() { Stop(); }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // The tries ended so far.
    std::vector<STry> Tries() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_tries;
    }

private:
    void Run() {
        while (!m_stop.load()) {
            const auto next = Clock::now() + 1s;
            const STry tried = m_logIn();
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_tries.push_back(tried);
            }
            std::this_thread::sleep_until(next);
        }
    }

    std::function<STry()> m_logIn;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<STry> m_tries;  // guarded by m_lock
    std::thread m_thread;
};

// Times a log-in from the start of its connect, with the hashes computed meanwhile.
template <class LogIn>
STry Timed(LogIn logIn) {
    const uint64_t hashesBefore = platform::CountHashTurns().taken;
    const auto start = Clock::now();
    STry tried;
    tried.loggedIn = logIn();
    tried.took = Clock::now() - start;
    tried.hashes = platform::CountHashTurns().taken - hashesBefore;
    return tried;
}

int Milliseconds(Clock::duration duration) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
}

class LogInsBesideGuessersTest : public ap_test::APServerFixture,
                                 public ::testing::WithParamInterface<std::tuple<int, Guess>> {
public:
    void SetUp() override {
        APServerFixture::SetUp();
        // The maintenance password as a hub stores it: a hash of the hub's own cost.
        testing_support::SetRegText(kHubSettingsKey, "loginname", maintenance_test::kLogin);
        const std::optional<std::string> hash = platform::HashPassword(maintenance_test::kPassword);
        ASSERT_TRUE(hash);
        testing_support::SetRegText(kHubSettingsKey, "password", *hash);
        ASSERT_TRUE(StartMaintenanceConsoleOn(ConsoleClient::kLoopback, 0, {}));
    }
    void TearDown() override {
        StopMaintenanceConsole();
        APServerFixture::TearDown();
    }

    // A console's log-in with the right password, answered within the bound of its connect.
    STry ConsoleLogsIn(Clock::duration bound) const {
        return Timed([port = port, bound] {
            const auto end = Clock::now() + bound;
            Console console(port, kHonestConsole);
            CTaggedRecord reply;
            if (!console.SendLogIn("alice", "Secret"))
                return false;
            while (static_cast<int32_t>(reply.GetId()) != ap::MSG_REPLY) {
                const int left = Milliseconds(end - Clock::now());
                if (left <= 0 || !console.ReceiveWithin(left, reply))
                    return false;
            }
            return reply.GetInt(ap::tag::ENUM) == 1;
        });
    }
    // A maintenance caller's log-in, welcomed within the bound of its connect.
    static STry CallerLogsIn(Clock::duration bound) {
        return Timed([bound] {
            const auto end = Clock::now() + bound;
            auto left = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()); };
            ConsoleClient caller(MaintenanceConsolePort(), kHonestCaller);
            return caller.WaitFor("login:", left()) && caller.Send(std::string(maintenance_test::kLogin) + "\r\n") &&
                   caller.WaitFor("password:", left()) &&
                   caller.Send(std::string(maintenance_test::kPassword) + "\r\n") &&
                   caller.WaitFor(" Welcome to Tovra \n\r", left());
        });
    }

    testing_support::TempRoot root;
};

// Records the tries of one person and says which failed.
void ExpectEveryTryIn(const std::vector<STry>& tries, const char* who, int guessers) {
    int longest = 0;
    uint64_t mostHashes = 0;
    for (size_t i = 0; i < tries.size(); ++i) {
        longest = std::max(longest, Milliseconds(tries[i].took));
        mostHashes = std::max(mostHashes, tries[i].hashes);
        EXPECT_TRUE(tries[i].loggedIn) << who << " try " << i << " after " << Milliseconds(tries[i].took) << " ms";
        // Besides its own and the other honest log-in's, the hashes computed while it waited are
        // one of each guesser's address ahead of it in line, and at most one more of each guesser
        // whose hash was being computed as it connected. A guesser that closes at once is dropped
        // when its turn comes, unless a busy machine left its close for after that turn: such a one
        // costs what one awaiting its answer costs.
        EXPECT_LE(tries[i].hashes, static_cast<uint64_t>(guessers + platform::kHashesAtOnce + 2))
            << who << " try " << i;
    }
    ::testing::Test::RecordProperty(std::string(who) + "LongestMs", longest);
    ::testing::Test::RecordProperty(std::string(who) + "MostHashesWaitedFor", static_cast<int>(mostHashes));
}

TEST_P(LogInsBesideGuessersTest, HonestLogInsGetInAndTheThreadsOfTheGoneEnd) {
    const auto [guessers, guess] = GetParam();
    const Clock::duration bound = guess == Guess::ClosesAtOnce ? Clock::duration(kLogInBound) : kLogInTime;
    EverySecond console([this, bound] { return ConsoleLogsIn(bound); });
    EverySecond caller([bound] { return CallerLogsIn(bound); });
    std::this_thread::sleep_for(1500ms);
    const int threadsBefore = CountThreads();
    {
        Guessers attack(port, guessers, guess);
        std::this_thread::sleep_for(kAttack);
        attack.Stop();
        RecordProperty("Guesses", static_cast<int>(attack.Sent()));
    }
    const auto attackEnded = Clock::now();
    EXPECT_TRUE(testing_support::BecomesTrue([] { return CAPClientThread::CountLiving() <= kHonestConsoleThreads; }))
        << CAPClientThread::CountLiving() << " connection threads";
    const auto threadsBack = Clock::now() - attackEnded;
    RecordProperty("ThreadsBackMs", Milliseconds(threadsBack));
    RecordProperty("ProcessThreadsBefore", threadsBefore);
    RecordProperty("ProcessThreadsAfter", CountThreads());
    EXPECT_LE(threadsBack, kThreadsBackBound);
    std::this_thread::sleep_until(attackEnded + kAfter);
    console.Stop();
    caller.Stop();
    ExpectEveryTryIn(console.Tries(), "Console", guessers);
    ExpectEveryTryIn(caller.Tries(), "Caller", guessers);
}

INSTANTIATE_TEST_SUITE_P(Guessers, LogInsBesideGuessersTest,
                         ::testing::Combine(::testing::Values(4, 16),
                                            ::testing::Values(Guess::ClosesAtOnce, Guess::AwaitsItsAnswer)),
                         [](const ::testing::TestParamInfo<std::tuple<int, Guess>>& info) {
                             return std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) == Guess::ClosesAtOnce ? "ThreadsClosingAtOnce"
                                                                                    : "ThreadsAwaitingTheirAnswer");
                         });

}  // namespace
