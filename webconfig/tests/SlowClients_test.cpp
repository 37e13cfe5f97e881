// pellam, the program, beside clients that hold a connection without finishing their request or
// without reading its answer, or that send a body it refused: every other client is answered at
// once all the same, each such connection ends at its own deadline (10 s for the whole request,
// 10 s for the whole answer), and a refused body costs pellam little.
#include "ProgramRun.h"
#include "RunningPellam.h"
#include "platform/Socket.h"
#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

namespace webconfig {
namespace {

using webconfig_testing::RunningPellam;
using webconfig_testing::SendRaw;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string kPages = TOVRA_SOURCE_DIR "/webconfig/Root";
// pellam's own deadlines for a whole request and for a whole answer.
constexpr milliseconds kReadTimeout{10000};
constexpr milliseconds kSendTimeout{10000};
// How late pellam may be in ending a connection at its deadline, on a busy machine.
constexpr milliseconds kLateness{1500};
constexpr milliseconds kBound{20000};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Whether pellam writes a line that holds `text` (within kBound).
bool SaysALine(RunningPellam& pellam, const std::string& text) {
    return !pellam.Process().WaitForLine([&text](const std::string& line) { return Has(line, text); }, kBound).empty();
}

// A connection to pellam that the test holds open.
class Client {
public:
    // Connects from the loopback address `from` (host order).
    explicit Client(std::uint16_t port, std::uint32_t from = 0x7f000001)
        : m_socket(platform::OpenSocket(platform::SocketKind::Stream)) {
        EXPECT_EQ(0, platform::BindSocket(m_socket, platform::MakeSockAddrIn(from, 0)));
        m_connected = Clock::now();
        EXPECT_EQ(0, platform::ConnectSocket(m_socket, platform::MakeSockAddrIn(0x7f000001, port)));
    }
    ~Client() { platform::CloseSocket(m_socket); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Send(std::string_view bytes) {
        return platform::SendBytes(m_socket, bytes.data(), bytes.size()) == static_cast<int>(bytes.size());
    }
    // Reads up to `most` bytes that have come within `bound` into `bytes`: their count, 0 once
    // pellam closed the connection, -1 when nothing came.
    int Read(size_t most, milliseconds bound, std::string* bytes = nullptr) {
        char buffer[65536];
        if (platform::WaitReadable(m_socket, static_cast<int>(bound.count())) <= 0)
            return -1;
        const int count = platform::ReceiveBytes(m_socket, buffer, std::min(most, sizeof buffer));
        if (count > 0 && bytes != nullptr)
            bytes->append(buffer, static_cast<size_t>(count));
        return count < 0 ? 0 : count;
    }

    struct Rest {
        std::string bytes;                        // what came
        std::optional<milliseconds> closedAfter;  // when pellam closed it, from the connect
    };
    // Reads what comes until pellam closes the connection or `bound` has passed.
    Rest ReadUntilClosed(milliseconds bound) {
        Rest rest;
        const auto deadline = Clock::now() + bound;
        while (Clock::now() < deadline) {
            if (Read(SIZE_MAX, std::chrono::duration_cast<milliseconds>(deadline - Clock::now()), &rest.bytes) == 0) {
                rest.closedAfter = std::chrono::duration_cast<milliseconds>(Clock::now() - m_connected);
                break;
            }
        }
        return rest;
    }

private:
    platform::SocketHandle m_socket;
    Clock::time_point m_connected;
};

// Runs beside the test until it ends: a client that sends its request a byte a second.
class Trickler {
public:
    explicit Trickler(Client& client) : m_client(client), m_thread([this] { Trickle(); }) {}
    ~Trickler() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

private:
    void Trickle() {
        const std::string request = "GET / HTTP/1.0\r\nX-Slow: " + std::string(60, 'y');
        std::unique_lock<std::mutex> lock(m_lock);
        for (const char c : request) {
            if (!m_client.Send(std::string_view(&c, 1)) ||
                m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_stop; }))
                return;
        }
    }

    Client& m_client;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;  // guarded by m_lock
    std::thread m_thread;
};

// The index page as a normal client asks for it, and how long it took.
struct Answered {
    std::string page;
    milliseconds took;
};
Answered AskForTheIndex(std::uint16_t port) {
    const auto start = Clock::now();
    std::string page = SendRaw(port, "GET / HTTP/1.0\r\n\r\n");
    return {std::move(page), std::chrono::duration_cast<milliseconds>(Clock::now() - start)};
}

// Silent and trickling connections come one group after another, each in front of a normal
// request, which is answered within a second; then each of them is closed at its own deadline,
// the trickling one too although it still sends.
TEST(SlowClients, ConnectionsThatHaveNotSentTheirRequestHoldUpNobody) {
    testing_support::TempRoot root;
    RunningPellam pellam(kPages);
    ASSERT_TRUE(pellam.IsWaiting());
    const struct {
        const char* name;
        int silent;
        bool trickling;
    } steps[] = {{"one silent connection", 1, false},
                 {"three silent connections", 2, false},
                 {"three silent connections and a trickling one", 0, true}};
    std::vector<std::unique_ptr<Client>> held;
    std::unique_ptr<Trickler> trickler;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        for (int i = 0; i < step.silent; ++i)
            held.push_back(std::make_unique<Client>(pellam.Port()));
        if (step.trickling) {
            held.push_back(std::make_unique<Client>(pellam.Port()));
            trickler = std::make_unique<Trickler>(*held.back());
        }
        ASSERT_TRUE(pellam.WaitUntilHolding(static_cast<int>(held.size()), kBound));
        const Answered index = AskForTheIndex(pellam.Port());
        EXPECT_TRUE(Has(index.page, "<h1>Hub overview</h1>")) << index.page;
        EXPECT_LT(index.took, milliseconds(1000));
    }
    for (size_t i = 0; i < held.size(); ++i) {
        SCOPED_TRACE(i);
        const std::optional<milliseconds> closed = held[i]->ReadUntilClosed(kBound).closedAfter;
        ASSERT_TRUE(closed.has_value());
        EXPECT_GE(*closed, kReadTimeout);
        EXPECT_LT(*closed, kReadTimeout + kLateness);
    }
    EXPECT_TRUE(SaysALine(pellam, ": The request did not arrive in time or could not be read!"))
        << pellam.Process().Transcript();
}

// A folder of pages with a large file and a small one.
class LargeAndSmall {
public:
    static constexpr size_t kLarge = 64 * 1024 * 1024;
    static constexpr char kSmallRequest[] = "GET /small.txt HTTP/1.0\r\n\r\n";

    LargeAndSmall() {
        std::filesystem::create_directories(m_pages);
        std::ofstream(m_pages / "large.bin", std::ios::binary) << std::string(kLarge, 'L');
        std::ofstream(m_pages / "small.txt", std::ios::binary) << "small";
    }
    std::string Folder() const { return m_pages.string(); }
    static bool IsTheSmallPage(const std::string& answer) {
        return answer.starts_with("HTTP/1.0 200 OK\r\n") && answer.ends_with("\r\n\r\nsmall");
    }

private:
    testing_support::TempRoot m_root;
    std::filesystem::path m_pages = m_root.Path() / "pages";
};

// A client that reads a large file slowly holds up nobody: a client admitted before that answer
// began, whose whole request comes while it is being sent, is answered within a second; the slow
// one is let go at its answer's deadline with part of the file, which pellam never held whole.
TEST(SlowClients, AClientThatReadsALargeAnswerSlowlyHoldsUpNobody) {
    LargeAndSmall pages;
    RunningPellam pellam(pages.Folder());
    ASSERT_TRUE(pellam.IsWaiting());

    Client honest(pellam.Port(), 0x7f000002);
    ASSERT_TRUE(pellam.WaitUntilHolding(1, kBound));
    Client slow(pellam.Port());
    ASSERT_TRUE(slow.Send("GET /large.bin HTTP/1.0\r\n\r\n"));
    const int first = slow.Read(1024, kBound);
    ASSERT_GT(first, 0);
    const auto answering = Clock::now();
    // What the slow client took in all, its answer's header with it.
    size_t taken = static_cast<size_t>(first);
    // Takes 64 kilobytes every half second until the answer's deadline: room for more of the
    // answer all along, but over four minutes for the whole file.
    std::thread reader([&slow, &taken, answering] {
        while (Clock::now() < answering + kSendTimeout) {
            const int count = slow.Read(65536, kBound);
            if (count <= 0)
                return;
            taken += static_cast<size_t>(count);
            std::this_thread::sleep_for(milliseconds(500));
        }
    });
    const auto asked = Clock::now();
    ASSERT_TRUE(honest.Send(LargeAndSmall::kSmallRequest));
    const std::string small = honest.ReadUntilClosed(kBound).bytes;
    const auto took = Clock::now() - asked;
    reader.join();
    EXPECT_TRUE(LargeAndSmall::IsTheSmallPage(small)) << small;
    EXPECT_LT(took, milliseconds(1000));
    std::printf("the honest client's page came in %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<milliseconds>(took).count()));

    const Client::Rest rest = slow.ReadUntilClosed(kBound);
    ASSERT_TRUE(rest.closedAfter.has_value());
    EXPECT_LT(Clock::now() - answering, kSendTimeout + kLateness) << "let go at its answer's deadline";
    EXPECT_LT(taken + rest.bytes.size(), LargeAndSmall::kLarge) << "the slow client was let go";
    EXPECT_TRUE(SaysALine(pellam, ": The answer could not be sent in time!")) << pellam.Process().Transcript();
    EXPECT_LT(pellam.PeakMemory(), LargeAndSmall::kLarge / 2);
}

// Clients that claim 2 GB bodies and send them as fast as they can, each reconnecting as soon as
// pellam closes it: one at a time from 16 threads.
class HugeBodies {
public:
    static constexpr int kClients = 16;

    explicit HugeBodies(std::uint16_t port) {
        for (int i = 0; i < kClients; ++i)
            m_threads.emplace_back([this, port] { Flood(port); });
    }
    ~HugeBodies() {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }
    // The connections that pellam has closed so far.
    int Closed() const { return m_closed; }

private:
    void Flood(std::uint16_t port) {
        const std::string header = "POST /login.htm_ HTTP/1.0\r\nContent-Length: 2000000000\r\n\r\n";
        const std::string body(65536, 'b');
        while (!m_stop) {
            const platform::SocketHandle client = platform::OpenSocket(platform::SocketKind::Stream);
            // A send that pellam lets wait this long ends the connection from this side.
            (void)platform::SetSendTimeout(client, 1000);
            if (platform::ConnectSocket(client, platform::MakeSockAddrIn(0x7f000001, port)) == 0 &&
                platform::SendBytes(client, header.data(), header.size()) > 0) {
                while (!m_stop && platform::SendBytes(client, body.data(), body.size()) > 0) {
                }
                if (!m_stop)
                    ++m_closed;
            }
            platform::CloseSocket(client);
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_closed{0};
    std::vector<std::thread> m_threads;
};

// Beside 16 clients that claim 2 GB bodies and send them without end, an honest client is
// answered within a second every time, and what each of them makes pellam read is so little that
// the flood costs pellam a small part of its processor time.
TEST(SlowClients, ClientsThatClaimHugeBodiesCostLittleAndHoldUpNobody) {
    LargeAndSmall pages;
    RunningPellam pellam(pages.Folder());
    ASSERT_TRUE(pellam.IsWaiting());
    HugeBodies flood(pellam.Port());
    std::this_thread::sleep_for(milliseconds(500));
    const auto from = Clock::now();
    const milliseconds usedBefore = pellam.ProcessorTime();
    milliseconds slowest{0};
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        Client honest(pellam.Port(), 0x7f000002);
        const auto asked = Clock::now();
        ASSERT_TRUE(honest.Send(LargeAndSmall::kSmallRequest));
        const std::string small = honest.ReadUntilClosed(kBound).bytes;
        const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - asked);
        EXPECT_TRUE(LargeAndSmall::IsTheSmallPage(small)) << small;
        EXPECT_LT(took, milliseconds(1000));
        slowest = std::max(slowest, took);
        std::this_thread::sleep_for(milliseconds(400));
    }
    const milliseconds used = pellam.ProcessorTime() - usedBefore;
    const auto window = std::chrono::duration_cast<milliseconds>(Clock::now() - from);
    std::printf(
        "pellam used %lld ms of processor time in %lld ms; %d flooding connections were closed; the "
        "slowest honest page came in %lld ms\n",
        static_cast<long long>(used.count()), static_cast<long long>(window.count()), flood.Closed(),
        static_cast<long long>(slowest.count()));
    EXPECT_GT(flood.Closed(), HugeBodies::kClients) << "the flood went on";
    EXPECT_LT(used, window / 4);
}

// The connections waiting for their requests hold places: one address holds at most half of
// them, and a newcomer beyond its share is told the server is busy; when every place is taken, a
// newcomer from another address takes the place of the connection silent longest, whose client
// is let go, and is answered.
TEST(SlowClients, WaitingConnectionsHoldPlacesAndTheSilentLongestGivesWay) {
    testing_support::TempRoot root;
    RunningPellam pellam(kPages);
    ASSERT_TRUE(pellam.IsWaiting());
    constexpr int kPlaces = 64;
    constexpr std::uint32_t kFirst = 0x7f000001;
    constexpr std::uint32_t kSecond = 0x7f000002;
    constexpr std::uint32_t kNewcomer = 0x7f000003;
    std::vector<std::unique_ptr<Client>> silent;
    for (int i = 0; i < kPlaces / 2; ++i)
        silent.push_back(std::make_unique<Client>(pellam.Port(), kFirst));
    ASSERT_TRUE(pellam.WaitUntilHolding(kPlaces / 2, kBound));
    const auto firstSilent = Clock::now();

    Client beyondItsShare(pellam.Port(), kFirst);
    ASSERT_TRUE(beyondItsShare.Send("GET / HTTP/1.0\r\n\r\n"));
    const std::string told = beyondItsShare.ReadUntilClosed(kBound).bytes;
    EXPECT_TRUE(told.starts_with("HTTP/1.0 503 Service Unavailable\r\n")) << told;

    for (int i = 0; i < kPlaces / 2; ++i)
        silent.push_back(std::make_unique<Client>(pellam.Port(), kSecond));
    ASSERT_TRUE(pellam.WaitUntilHolding(kPlaces, kBound));
    // A connection that has just come keeps its place for a moment (1 s) whatever comes: the
    // newcomer comes after that.
    std::this_thread::sleep_until(firstSilent + milliseconds(2000));
    Client newcomer(pellam.Port(), kNewcomer);
    ASSERT_TRUE(newcomer.Send("GET / HTTP/1.0\r\n\r\n"));
    const std::string page = newcomer.ReadUntilClosed(kBound).bytes;
    EXPECT_TRUE(Has(page, "<h1>Hub overview</h1>")) << page;
    const std::optional<milliseconds> gaveWay = silent.front()->ReadUntilClosed(kBound).closedAfter;
    ASSERT_TRUE(gaveWay.has_value());
    EXPECT_LT(*gaveWay, kReadTimeout) << "closed as it gave way, before its own deadline";
    EXPECT_TRUE(SaysALine(pellam, "127.0.0.1: Closed, as its request has not come and every place is taken"))
        << pellam.Process().Transcript();
}

}  // namespace
}  // namespace webconfig
