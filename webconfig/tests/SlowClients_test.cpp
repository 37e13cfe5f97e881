// pellam, the program, beside clients that hold a connection without finishing their request,
// that read a large file slowly or stop reading it, or that send a body it refused: every other
// client is answered at once all the same, a client that reads gets its whole file however long
// it takes, each silent connection ends at its own deadline (10 s for the whole request, 10 s
// without a byte of its answer taken), and a refused body costs pellam little.
#include "HttpAnswer.h"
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
#include <future>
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
// pellam's own deadlines for a whole request and for a client to take a byte of its answer.
constexpr milliseconds kReadTimeout{10000};
constexpr milliseconds kSendTimeout{10000};
// How late pellam may be in ending a connection at its deadline, on a busy machine.
constexpr milliseconds kLateness{1500};
constexpr milliseconds kBound{20000};
constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * kKiB;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Whether pellam writes a line that holds `text` (within kBound).
bool SaysALine(RunningPellam& pellam, const std::string& text) {
    return !pellam.Process().WaitForLine([&text](const std::string& line) { return Has(line, text); }, kBound).empty();
}

// A connection to pellam that the test holds open.
class Client {
public:
    // Connects from the loopback address `from` (host order); with a receive buffer of a fixed
    // size when it is not 0, as some clients have.
    explicit Client(std::uint16_t port, std::uint32_t from = 0x7f000001, int receiveBuffer = 0)
        : m_socket(platform::OpenSocket(platform::SocketKind::Stream)) {
        EXPECT_EQ(0, platform::BindSocket(m_socket, platform::MakeSockAddrIn(from, 0)));
        if (receiveBuffer != 0) {
            EXPECT_EQ(0, platform::SetReceiveBufferSize(m_socket, receiveBuffer));
        }
        m_connected = Clock::now();
        EXPECT_EQ(0, platform::ConnectSocket(m_socket, platform::MakeSockAddrIn(0x7f000001, port)));
    }
    ~Client() { platform::CloseSocket(m_socket); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    std::uint16_t LocalPort() const {
        platform::SockAddrIn local;
        return platform::GetLocalAddress(m_socket, &local) == 0 ? platform::NetToHost16(local.port) : 0;
    }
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

// A page as a normal client asks for it, and how long it took.
struct Answered {
    std::string page;
    milliseconds took;
};
Answered AskFor(std::uint16_t port, const std::string& request) {
    const auto start = Clock::now();
    std::string page = SendRaw(port, request);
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
        const Answered index = AskFor(pellam.Port(), "GET / HTTP/1.0\r\n\r\n");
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

// The most that LargeBytes gives at once.
constexpr size_t kLargePiece = 1024 * 1024;

// `count` bytes (kLargePiece at most) of the large file from `at` on: each differs from its
// neighbours, so that a piece lost, sent twice or out of order shows; they repeat every 251 bytes.
std::string_view LargeBytes(std::uint64_t at, size_t count) {
    constexpr size_t kCycle = 251;
    static const std::string cycle = [] {
        std::string bytes(kLargePiece + kCycle, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 7 % kCycle);
        return bytes;
    }();
    return std::string_view(cycle).substr(static_cast<size_t>(at % kCycle), count);
}

// A folder of pages with a large file and a small one.
class LargeAndSmall {
public:
    static constexpr char kLargeRequest[] = "GET /large.bin HTTP/1.0\r\n\r\n";
    static constexpr char kSmallRequest[] = "GET /small.txt HTTP/1.0\r\n\r\n";

    explicit LargeAndSmall(std::uint64_t large) : m_large(large) {
        std::filesystem::create_directories(m_pages);
        std::ofstream file(m_pages / "large.bin", std::ios::binary);
        for (std::uint64_t at = 0; at < large; at += kLargePiece) {
            const std::string_view piece = LargeBytes(
                at, static_cast<size_t>(std::min<std::uint64_t>(kLargePiece, large - at)));
            file.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        }
        std::ofstream(m_pages / "small.txt", std::ios::binary) << "small";
    }
    std::string Folder() const { return m_pages.string(); }
    std::uint64_t Large() const { return m_large; }
    static bool IsTheSmallPage(const std::string& answer) {
        return answer.starts_with("HTTP/1.0 200 OK\r\n") && answer.ends_with("\r\n\r\nsmall") &&
               webconfig_testing::IsWhole(answer);
    }

private:
    std::uint64_t m_large;
    testing_support::TempRoot m_root;
    std::filesystem::path m_pages = m_root.Path() / "pages";
};

// The receive buffer of the clients that download the large file: fixed, so that what the system
// holds for them is bounded and their pace is what pellam sees.
constexpr int kReceiveBuffer = 128 * 1024;

// A download of the large file, as its client saw it.
struct Downloaded {
    std::string header;                      // the answer's header, as it came
    std::optional<std::uint64_t> length;     // the length of the body that it states
    std::uint64_t body = 0;                  // the bytes of the body that came
    std::optional<std::uint64_t> wrongByte;  // the first that is not the file's byte at its place
    bool closed = false;                     // pellam closed the connection after them
    milliseconds took{0};
};

// Takes what came of the answer: its header, then the body, compared with the file.
void Take(Downloaded& download, std::string_view bytes) {
    if (download.header.empty() || !download.header.ends_with("\r\n\r\n")) {
        const size_t before = download.header.size();
        download.header.append(bytes);
        const std::optional<webconfig_testing::AnswerHeader> header = webconfig_testing::HeaderOf(download.header);
        if (!header)
            return;
        download.length = header->bodyLength;
        bytes = bytes.substr(header->size - before);
        download.header.resize(header->size);
    }
    const std::string_view expected = LargeBytes(download.body, bytes.size());
    if (bytes != expected && !download.wrongByte) {
        const auto wrong = std::mismatch(bytes.begin(), bytes.end(), expected.begin()).first;
        download.wrongByte = download.body + static_cast<std::uint64_t>(wrong - bytes.begin());
    }
    download.body += bytes.size();
}

// Downloads the large file at `bytesPerSecond` (0: as fast as it can) until pellam closes the
// connection, for `bound` at most.
Downloaded Download(std::uint16_t port, std::uint64_t bytesPerSecond, milliseconds bound) {
    Client client(port, 0x7f000001, kReceiveBuffer);
    Downloaded download;
    EXPECT_TRUE(client.Send(LargeAndSmall::kLargeRequest));
    const auto start = Clock::now();
    std::uint64_t taken = 0;
    while (!download.closed && Clock::now() < start + bound) {
        const auto elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
        const std::uint64_t allowed = bytesPerSecond * static_cast<std::uint64_t>(elapsed.count()) / 1000;
        if (bytesPerSecond != 0 && allowed <= taken) {
            std::this_thread::sleep_for(milliseconds(10));
            continue;
        }
        std::string bytes;
        const size_t most = bytesPerSecond == 0 ? SIZE_MAX : static_cast<size_t>(allowed - taken);
        const int count = client.Read(most, milliseconds(1000), &bytes);
        download.closed = count == 0;
        taken += static_cast<std::uint64_t>(std::max(count, 0));
        Take(download, bytes);
    }
    download.took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    return download;
}

// The pace of each of the four clients that download the large file at once, in bytes a second (0:
// as fast as it can).
constexpr std::uint64_t kPaces[] = {256 * kKiB, kMiB, 2 * kMiB, 0};

// The size of the large file.
class ReadersTest : public ::testing::TestWithParam<std::uint64_t> {};

// Four clients download a large file at once, at 256 KiB/s, 1 MiB/s, 2 MiB/s and as fast as they
// can, beside an honest client that asks for a small page each second: each gets the whole file,
// byte for byte, with the length that its answer states, however long it takes, and the honest
// client each page within a second.
TEST_P(ReadersTest, EveryReaderGetsTheWholeFileAndHoldsUpNobody) {
    LargeAndSmall pages(GetParam());
    RunningPellam pellam(pages.Folder());
    ASSERT_TRUE(pellam.IsWaiting());
    std::vector<std::future<Downloaded>> readers;
    for (const std::uint64_t bytesPerSecond : kPaces) {
        const milliseconds bound(bytesPerSecond == 0 ? 60000 : pages.Large() * 1500 / bytesPerSecond + 30000);
        readers.push_back(std::async(std::launch::async, Download, pellam.Port(), bytesPerSecond, bound));
    }
    const auto reading = [&readers] {
        return std::any_of(readers.begin(), readers.end(), [](const std::future<Downloaded>& reader) {
            return reader.wait_for(milliseconds(0)) != std::future_status::ready;
        });
    };
    milliseconds slowest{0};
    int asked = 0;
    for (; reading(); ++asked) {
        const auto next = Clock::now() + milliseconds(1000);
        const Answered small = AskFor(pellam.Port(), LargeAndSmall::kSmallRequest);
        EXPECT_TRUE(LargeAndSmall::IsTheSmallPage(small.page)) << small.page;
        EXPECT_LT(small.took, milliseconds(1000));
        slowest = std::max(slowest, small.took);
        std::this_thread::sleep_until(next);
    }
    std::printf("%d honest pages, the slowest in %lld ms\n", asked, static_cast<long long>(slowest.count()));
    for (size_t i = 0; i < readers.size(); ++i) {
        const Downloaded download = readers[i].get();
        SCOPED_TRACE(std::to_string(kPaces[i]) + " bytes a second");
        std::printf("at %llu bytes a second: %llu bytes of %llu in %lld ms\n",
                    static_cast<unsigned long long>(kPaces[i]), static_cast<unsigned long long>(download.body),
                    static_cast<unsigned long long>(pages.Large()), static_cast<long long>(download.took.count()));
        EXPECT_TRUE(download.header.starts_with("HTTP/1.0 200 OK\r\n")) << download.header;
        EXPECT_EQ(pages.Large(), download.length) << download.header;
        EXPECT_EQ(pages.Large(), download.body);
        EXPECT_FALSE(download.wrongByte.has_value()) << *download.wrongByte;
        EXPECT_TRUE(download.closed);
    }
    EXPECT_GE(asked, 1);
}

// The gate's case: an 8 MiB file, which the slowest reader takes 32 s to read.
INSTANTIATE_TEST_SUITE_P(EightMiB, ReadersTest, ::testing::Values(8 * kMiB));
// A 64 MiB file, which the slowest reader takes over four minutes to read: run by hand, with
// --gtest_also_run_disabled_tests --gtest_filter='*ReadersTest*'.
INSTANTIATE_TEST_SUITE_P(DISABLED_SixtyFourMiB, ReadersTest, ::testing::Values(64 * kMiB));

// A client that pauses in reading its answer for less than 10 s goes on, and one that stops is
// let go 10 s after it stopped, when its answer has been taken no further for that long, with a
// trace; pellam never held the file whole.
TEST(SlowClients, AReaderThatStopsIsLetGoTenSecondsAfterItStops) {
    LargeAndSmall pages(64 * kMiB);
    RunningPellam pellam(pages.Folder());
    ASSERT_TRUE(pellam.IsWaiting());
    Client reader(pellam.Port(), 0x7f000001, kReceiveBuffer);
    ASSERT_TRUE(reader.Send(LargeAndSmall::kLargeRequest));
    // A pause of 3 s, then 8 MiB, more than the system holds for the connection, as fast as they
    // come: what the client takes last, pellam sent once it had begun again.
    std::this_thread::sleep_for(milliseconds(3000));
    for (std::uint64_t taken = 0; taken < 8 * kMiB;) {
        const int count = reader.Read(SIZE_MAX, kBound);
        ASSERT_GT(count, 0) << "after " << taken << " bytes";
        taken += static_cast<std::uint64_t>(count);
    }
    const auto stopped = Clock::now();
    ASSERT_TRUE(pellam.WaitUntilHolding(0, kSendTimeout + kBound, reader.LocalPort()));
    const auto letGo = std::chrono::duration_cast<milliseconds>(Clock::now() - stopped);
    std::printf("let go %lld ms after it stopped reading\n", static_cast<long long>(letGo.count()));
    EXPECT_GE(letGo, kSendTimeout);
    EXPECT_LT(letGo, kSendTimeout + kLateness);
    EXPECT_TRUE(SaysALine(pellam, ": The answer could not be sent in time!")) << pellam.Process().Transcript();
    EXPECT_LT(pellam.PeakMemory(), pages.Large() / 2);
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
    LargeAndSmall pages(kMiB);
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
    EXPECT_TRUE(webconfig_testing::IsWhole(told)) << told;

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
