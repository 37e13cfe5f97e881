// ConnectFlood: an attacker for tests that floods a server on 127.0.0.1 with silent connections:
// many threads, each opening one connection at a time from a fresh loopback address, as fast as
// it can, reading and dropping whatever the server sends until the server closes it, then opening
// the next. What a test measures beside it is how soon an honest client is answered: a service
// whose accepting thread waits for one client, or whose queue of connections fills, answers late
// or never.
//
// Threading: the constructor starts the threads; the destructor stops and joins them and closes
// their connections. Opened may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace testing_support {

class ConnectFlood {
public:
    // Threads that flood the port from fresh addresses, the first at `freshFrom` (host order, in
    // 127.0.0.0/8), each next one above the last.
    ConnectFlood(uint16_t port, size_t threads, uint32_t freshFrom);
    ~ConnectFlood();
    ConnectFlood(const ConnectFlood&) = delete;
    ConnectFlood& operator=(const ConnectFlood&) = delete;

    // Connections opened so far.
    [[nodiscard]] uint64_t Opened() const { return m_nOpened.load(); }

private:
    void Run();
    [[nodiscard]] uint32_t NextAddress();

    const uint16_t m_port;
    std::atomic<uint32_t> m_nextFresh;
    std::atomic<bool> m_bStop{false};
    std::atomic<uint64_t> m_nOpened{0};
    std::vector<std::thread> m_threads;
};

// The threads of the flood in the tests: as many as a service has places at most.
inline constexpr size_t kFloodThreads = 32;
// How soon an honest client is answered beside the flood, and how many tries it makes.
inline constexpr std::chrono::seconds kAnswerBound{2};
inline constexpr int kHonestTries = 20;

// One honest try from the address, from just before its connect: whether the service answered
// within kAnswerBound (its prompt or greeting, or its refusal and close), and whether it let the
// client in (its prompt or greeting).
struct SAnswer {
    bool answered = false;
    bool admitted = false;
};
using HonestTry = std::function<SAnswer(uint32_t from)>;

// A try at a service that speaks first: answered when `prompt` arrives (admitted) or the service
// closes the connection (refused), within kAnswerBound of the connect.
SAnswer AwaitTextAnswer(uint16_t port, uint32_t from, const std::string& prompt);

// What kHonestTries honest tries, one after another from `from`, got beside a flood of
// kFloodThreads threads that had opened a few hundred connections before the first.
struct SFloodFigures {
    int answered = 0;  // within kAnswerBound
    int admitted = 0;
    std::chrono::milliseconds longest{0};  // from a connect to its answer (or to kAnswerBound)
    uint64_t floodOpened = 0;              // connections the flood opened meanwhile
};
SFloodFigures HonestTriesBesideAConnectFlood(uint16_t port, uint32_t from, const HonestTry& honestTry);

}  // namespace testing_support
