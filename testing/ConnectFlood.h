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

#include "platform/Socket.h"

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
// How soon an honest client is answered beside the flood once its connection has reached the
// service: the most a newcomer waits aside for a place (a second), with a second of room for a
// sanitized build on two busy cores.
inline constexpr std::chrono::seconds kAnswerBound{2};
// How long a try waits at most for its connect, and for an answer once the system has held its
// connection back.
inline constexpr std::chrono::seconds kConnectBound{10};
inline constexpr int kHonestTries = 20;

// What a person sees of one try.
enum class Seen {
    LetIn,    // the service's greeting or prompt
    ToldWhy,  // a refusal naming the limit that refused it, and the close
    Nothing,  // neither: silence, a close without a word, or a text of another kind
};
// One honest try: what it saw, and how long after its connection was made. The system lets a
// connection through to the service only while its queue of connections that the service has not
// yet taken has room; under the flood the queue fills, and the system then drops the last packet
// of a handshake whose client thinks it made (to try again a second or more later, or, where it
// answered with a cookie, never), or never completes the connect. A try whose connection the
// system had not let through when kAnswerBound had passed is the flood's doing, not the
// service's: it waits on, up to kConnectBound, for what the service then tells it, if anything.
struct SAnswer {
    Seen seen = Seen::Nothing;
    std::chrono::milliseconds took{0};
    bool heldBySystem = false;
};
using HonestTry = std::function<SAnswer(uint32_t from)>;

// Whether the system has let the connection through to the service (its far end has left the
// handshake, into the service's queue or the service's hands, or is gone), as the system tells it
// of a connection between two sockets of this machine.
[[nodiscard]] bool ReachedTheService(platform::SocketHandle connection);

// A try at a service that speaks first: let in when `prompt` arrives, told why when what it
// sends before it closes is one of `refusals`.
SAnswer AwaitTextAnswer(uint16_t port, uint32_t from, const std::string& prompt,
                        const std::vector<std::string>& refusals);

// What kHonestTries honest tries, one after another from `from`, saw beside a flood of
// kFloodThreads threads that had opened a few hundred connections before the first. A try that
// reached the service and saw neither its welcome nor a refusal that names its limit within
// kAnswerBound of its connection's being made is a miss.
struct SFloodFigures {
    int letIn = 0;
    int toldWhy = 0;
    int missed = 0;
    int heldBySystem = 0;  // tries that the system had not let through to the service in time
    // Of the tries that reached the service, the longest from a connection's being made to its
    // answer.
    std::chrono::milliseconds longest{0};
    uint64_t floodOpened = 0;  // connections the flood opened meanwhile

    // Records the figures as the running test's properties.
    void Record() const;
    // Whether most tries reached the service, so that the figures say what it did.
    [[nodiscard]] bool MostReachedTheService() const { return heldBySystem <= kHonestTries / 4; }
};
SFloodFigures HonestTriesBesideAConnectFlood(uint16_t port, uint32_t from, const HonestTry& honestTry);

}  // namespace testing_support
