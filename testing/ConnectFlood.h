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
#include <string>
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
// How soon an honest client is answered beside the flood once its connection is made: the most a
// newcomer waits aside for a place (a second), with a second of room for a sanitized build on
// two busy cores. The connect itself is not counted: under the flood the system's queue of
// connections not yet accepted overflows, and a connect waits for the system to send its first
// packet again (a second later), which the service never saw.
inline constexpr std::chrono::seconds kAnswerBound{2};
// How long a connect may take at most.
inline constexpr std::chrono::seconds kConnectBound{10};
inline constexpr int kHonestTries = 20;

// What a person sees of one try.
enum class Seen {
    LetIn,    // the service's greeting or prompt
    ToldWhy,  // a refusal naming the limit that refused it, and the close
    Nothing,  // anything else within kAnswerBound of its connection: silence, a close without a
              // word or a text of another kind
};
// One honest try: what it saw, and how long after its connection was made.
struct SAnswer {
    Seen seen = Seen::Nothing;
    std::chrono::milliseconds took{0};
};
using HonestTry = std::function<SAnswer(uint32_t from)>;

// A try at a service that speaks first: let in when `prompt` arrives, told why when what it
// sends before it closes is one of `refusals`, within kAnswerBound of the connection's being made.
SAnswer AwaitTextAnswer(uint16_t port, uint32_t from, const std::string& prompt,
                        const std::vector<std::string>& refusals);

// What kHonestTries honest tries, one after another from `from`, saw beside a flood of
// kFloodThreads threads that had opened a few hundred connections before the first.
struct SFloodFigures {
    int letIn = 0;
    int toldWhy = 0;
    int nothing = 0;
    std::chrono::milliseconds longest{0};  // from a connection's being made to its answer
    uint64_t floodOpened = 0;              // connections the flood opened meanwhile

    // Records the figures as the running test's properties.
    void Record() const;
};
SFloodFigures HonestTriesBesideAConnectFlood(uint16_t port, uint32_t from, const HonestTry& honestTry);

}  // namespace testing_support
