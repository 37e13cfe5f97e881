// The places for password hashes: two at once in the process, the rest in line on their callers'
// threads and taken in turn across addresses; a hash whose client has gone, before it asks or
// while it waits, is never computed and leaves the line at once, so those behind it move up.
#include "platform/HashTurns.h"

#include <gtest/gtest.h>

#include "testing/BoundedWait.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform {
namespace {

constexpr std::uint32_t kFirst = 0x0a000001;
constexpr std::uint32_t kSecond = 0x0a000002;
constexpr std::uint32_t kThird = 0x0a000003;

// A client's connection as a session holds it, and its far end, which the client closes.
class Connection {
public:
    Connection() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, m_ends), 0); }
    ~Connection() {
        ::close(m_ends[0]);
        CloseFarEnd();
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    [[nodiscard]] SocketHandle Ours() const { return m_ends[0]; }
    void CloseFarEnd() {
        if (m_ends[1] >= 0)
            ::close(m_ends[1]);
        m_ends[1] = -1;
    }

private:
    int m_ends[2] = {-1, -1};
};

// A client's hash taken on a thread of its own, as a session's thread takes it: the order in
// which the clients got their places, and whether each got one.
class Hashes {
public:
    ~Hashes() {
        for (std::thread& thread : m_threads)
            thread.join();
    }
    // Starts a client's hash and waits until it stands in line behind those before it.
    void InLine(std::uint32_t address, const Connection& connection) {
        const std::uint32_t before = CountHashTurns().waiting;
        const std::size_t number = m_threads.size();
        m_threads.emplace_back([this, address, number, handle = connection.Ours()] {
            const PasswordClientScope client(address, handle);
            const HashTurn turn(HashTurn::IfClientGoes::Drop);
            std::lock_guard<std::mutex> guard(m_lock);
            m_outcomes.emplace_back(number, turn.IsHeld());
            m_changed.notify_all();
        });
        ASSERT_TRUE(testing_support::BecomesTrue([&] { return CountHashTurns().waiting == before + 1; }))
            << "hash " << number << " waits in line";
    }
    // The hashes that ended, in the order they ended, once there are `count` (fewer after 10 s).
    std::vector<std::pair<std::size_t, bool>> Ended(std::size_t count) {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_outcomes.size() >= count; });
        return m_outcomes;
    }

private:
    std::vector<std::thread> m_threads;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::pair<std::size_t, bool>> m_outcomes;  // guarded by m_lock
};

using Ended = std::vector<std::pair<std::size_t, bool>>;

// The hub's own hashes hold both places, declared last so that they are given back before the
// clients' threads are joined.
using Busy = std::optional<HashTurn>[kHashesAtOnce];
void TakeBoth(Busy& busy) {
    for (auto& turn : busy) {
        turn.emplace(HashTurn::IfClientGoes::Drop);
        ASSERT_TRUE(turn->IsHeld());
    }
}

// Both places are taken; one place then goes round the line.
TEST(HashTurns, TwoAtOnceAndTheRestInTurnAcrossAddresses) {
    Connection connections[4];
    Hashes hashes;
    Busy busy;
    TakeBoth(busy);
    // Three from one address, then one from another.
    hashes.InLine(kFirst, connections[0]);
    hashes.InLine(kFirst, connections[1]);
    hashes.InLine(kFirst, connections[2]);
    hashes.InLine(kSecond, connections[3]);
    const HashTurnFigures before = CountHashTurns();
    busy[0].reset();
    // The second address's one hash goes before the first address's second.
    EXPECT_EQ(hashes.Ended(4), (Ended{{0, true}, {3, true}, {1, true}, {2, true}}));
    EXPECT_EQ(CountHashTurns().taken, before.taken + 4);
    EXPECT_EQ(CountHashTurns().waiting, 0u);
}

TEST(HashTurns, AHashWhoseClientHasGoneIsNeverComputedAndThoseBehindMoveUp) {
    const HashTurnFigures before = CountHashTurns();
    {
        Connection gone;
        gone.CloseFarEnd();
        const PasswordClientScope client(kFirst, gone.Ours());
        EXPECT_FALSE(HashTurn(HashTurn::IfClientGoes::Drop).IsHeld()) << "a client gone before it asks";
        EXPECT_TRUE(HashTurn(HashTurn::IfClientGoes::Compute).IsHeld()) << "a hash to be stored";
    }
    Connection leaving;
    Connection staying;
    Hashes hashes;
    Busy busy;
    TakeBoth(busy);
    hashes.InLine(kFirst, leaving);
    hashes.InLine(kSecond, staying);
    leaving.CloseFarEnd();
    // It leaves the line while both places are still taken.
    EXPECT_EQ(hashes.Ended(1), (Ended{{0, false}}));
    EXPECT_EQ(CountHashTurns().waiting, 1u);
    busy[0].reset();
    EXPECT_EQ(hashes.Ended(2), (Ended{{0, false}, {1, true}}));
    const HashTurnFigures after = CountHashTurns();
    EXPECT_EQ(after.dropped, before.dropped + 2);
    EXPECT_EQ(after.taken, before.taken + 1 + kHashesAtOnce + 1);
}

// A client that goes in the moment its turn comes passes the place on to the next at once.
TEST(HashTurns, AClientGoneWhenItsTurnComesPassesThePlaceOn) {
    Connection leaving;
    Connection staying;
    Hashes hashes;
    Busy busy;
    TakeBoth(busy);
    hashes.InLine(kFirst, leaving);
    hashes.InLine(kThird, staying);
    leaving.CloseFarEnd();
    busy[0].reset();
    // The two end at once, in either order.
    Ended ended = hashes.Ended(2);
    std::sort(ended.begin(), ended.end());
    EXPECT_EQ(ended, (Ended{{0, false}, {1, true}}));
}

}  // namespace
}  // namespace platform
