// Clients that flood the server's log: connections from an address that holds its places, opened
// again as fast as they are refused, get one refusal line for the address, not one per
// connection; floods of every kind, from one address or many, fresh or not, write less than 10 KB
// in any minute, and "Client connections=N" a few lines, while a client who comes late still has
// its first lines said; repeated lines have their counts told once their minute is over, also
// when the clients went quiet, and at the stop. Every line of the log is counted.
#include "updateserver/ftp/FtpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "testing/LogFlood.h"
#include "updateserver/tests/ServerTestSupport.h"

namespace updateserver {
namespace {

using namespace updateserver_test;
using namespace std::chrono_literals;

constexpr uint32_t kFlooder = 0x7F000003;
constexpr uint64_t kMinuteMs = 60000;

TEST(FtpLogFloodTest, RefusedConnectionsAreOneLineForTheirAddress) {
    const TestArchive archive(ArchiveFiles{{"version.txt", "Tovra update server 3.02"}});
    RecordingLog log;
    FtpSettings settings;
    settings.bindAddress = kLoopback;
    std::unique_ptr<FtpServer> server;
    const uint16_t port = StartOnFreePort([&](uint16_t candidate) {
        settings.port = candidate;
        server = std::make_unique<FtpServer>(archive.Reader(), log, settings);
        return server->Start();
    });
    ASSERT_NE(port, 0);
    // Its places held, and 2 connections refused and reopened as fast as they close.
    EXPECT_TRUE(testing_support::FloodWithConnections(kFlooder, port, settings.PlacesPerAddress() + 2));
    server.reset();
    // The refusal once, and its count at the stop.
    const testing_support::LogMeasure written = testing_support::MeasureLog(log.Lines(), "Connection refused: ");
    EXPECT_EQ(written.containing, 2);
    EXPECT_TRUE(log.Contains("Connection refused: 32 clients from 127.0.0.3 already ("));
    EXPECT_LT(written.bytes, 10000u);
}

// The server on a clock that the test moves, so that a flood can last minutes.
class FtpLogFloodClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        FtpSettings settings;
        settings.bindAddress = kLoopback;
        m_port = StartOnFreePort([&](uint16_t candidate) {
            settings.port = candidate;
            m_server = std::make_unique<FtpServer>(m_archive.Reader(), m_log, settings);
            return m_server->Start();
        });
        ASSERT_NE(m_port, 0);
    }
    void TearDown() override { m_server.reset(); }

    // The bytes of every line the log got.
    size_t LogBytes() const {
        size_t bytes = 0;
        for (const std::string& line : m_log.Lines())
            bytes += line.size();
        return bytes;
    }

    // Declared first, so that the server's threads end before the clock goes.
    platform::FakeClock m_clock;
    platform::ScopedClock m_installed{m_clock};
    const TestArchive m_archive{ArchiveFiles{{"version.txt", "Tovra update server 3.02"}}};
    RecordingLog m_log;
    std::unique_ptr<FtpServer> m_server;
    uint16_t m_port = 0;
};

TEST_F(FtpLogFloodClockTest, AClientAskingForMissingFilesWritesAFewLinesAMinute) {
    LineClient client(m_port, kFlooder);
    ASSERT_EQ(client.ReadLine(), "230 Orvik FTP Server v3.02");
    ASSERT_TRUE(client.Send("USER anonymous\r\nPASS x@\r\n"));
    ASSERT_EQ(client.ReadLine(), "331 anonymous access allowed, send email address as PASS");
    ASSERT_EQ(client.ReadLine(), "230 logon successful");
    // Two minutes of asking, 10 requests at a time, a second moving on between them: each
    // minute's lines stay within a few kilobytes although every request is a line of its own.
    size_t bytesBefore = LogBytes();
    for (int second = 0; second < 120; ++second) {
        if (second % 60 == 0) {
            EXPECT_LT(LogBytes() - bytesBefore, 5000u) << "the minute before second " << second;
            bytesBefore = LogBytes();
        }
        std::string requests;
        for (int i = 0; i < 10; ++i)
            requests += "RETR missing" + std::to_string(second * 10 + i) + ".bin\r\n";
        ASSERT_TRUE(client.Send(requests));
        for (int i = 0; i < 10; ++i) {
            ASSERT_EQ(client.ReadLine(), "150 RETR command started");
            ASSERT_EQ(client.ReadLine(), "550 RETR failed") << second;
        }
        m_clock.Advance(1000);
    }
    EXPECT_LT(LogBytes() - bytesBefore, 5000u) << "the last minute";
    const size_t bytes = LogBytes();
    RecordProperty("LogBytesInTwoMinutes", std::to_string(bytes));
    EXPECT_LT(bytes, 2 * 10000u);
}

TEST_F(FtpLogFloodClockTest, AClientLoggingInAndQuittingOverAndOverWritesAFewLinesAMinute) {
    // Two minutes of connections, a second moving on every 3.
    for (int connection = 0; connection < 360; ++connection) {
        if (connection % 3 == 0)
            m_clock.Advance(1000);
        LineClient client(m_port, kFlooder);
        ASSERT_EQ(client.ReadLine(), "230 Orvik FTP Server v3.02") << connection;
        ASSERT_TRUE(client.Send("USER anonymous\r\nPASS x@\r\nQUIT\r\n"));
        ASSERT_EQ(client.ReadLine(), "331 anonymous access allowed, send email address as PASS");
        ASSERT_EQ(client.ReadLine(), "230 logon successful");
        ASSERT_EQ(client.ReadLine(), "221 Good bye.");
        ASSERT_TRUE(client.WaitForClose());
    }
    const size_t bytes = LogBytes();
    RecordProperty("LogBytesInTwoMinutes", std::to_string(bytes));
    EXPECT_LT(bytes, 2 * 10000u);
}

// One FTP session from an address: the lines given, then QUIT, read to the server's close, so that
// every line the session writes is written.
void Session(uint16_t port, uint32_t from, const std::vector<std::string>& lines) {
    LineClient client(port, from);
    ASSERT_EQ(client.ReadLine(), "230 Orvik FTP Server v3.02");
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    ASSERT_TRUE(client.Send(text + "QUIT\r\n"));
    ASSERT_TRUE(client.WaitForClose());
}

TEST_F(FtpLogFloodClockTest, CountsOfClientsThatWentQuietAreToldOnceTheirMinuteIsOverAndAtTheStop) {
    const std::vector<std::string> lines = {"USER anonymous", "PASS x@"};
    for (int i = 0; i < 3; ++i)
        Session(m_port, kFlooder, lines);
    const char* const told[] = {"127.0.0.3: Connect! (2 more times in the last minute)\n",
                                "127.0.0.3: USER anonymous (2 more times in the last minute)\n",
                                "127.0.0.3: PASS **** (2 more times in the last minute)\n",
                                "127.0.0.3: QUIT (2 more times in the last minute)\n",
                                "127.0.0.3: Disconnect! (2 more times in the last minute)\n"};
    m_clock.Advance(kMinuteMs - 1000);
    // Another address's session, within the same minute, said at once.
    Session(m_port, kFlooder + 1, {});
    EXPECT_TRUE(m_log.Contains("127.0.0.4: Connect!\n"));
    EXPECT_FALSE(m_log.Contains("more times in the last minute")) << "told before the minute was over";
    m_clock.Advance(1000);
    for (const char* line : told)
        EXPECT_TRUE(m_log.WaitFor(line, 10s)) << line;
    // The same again, the server stopped half a minute on.
    for (int i = 0; i < 3; ++i)
        Session(m_port, kFlooder, lines);
    m_clock.Advance(kMinuteMs / 2);
    const size_t before = m_log.Lines().size();
    m_server.reset();
    const std::vector<std::string> all = m_log.Lines();
    const std::vector<std::string> atStop(all.begin() + static_cast<long>(before), all.end());
    for (const char* line : told)
        EXPECT_NE(std::find(atStop.begin(), atStop.end(), line), atStop.end()) << line;
}

// A flood of the log: a client's session begins the log's minute, and from 50 s on, each second of
// two minutes (the clock moved on between them), sessions from the flooding addresses give their
// lines; in the middle of the flood's second minute a client comes from an address of its own.
struct FloodCase {
    const char* name;
    uint32_t addresses;  // flooding addresses, each a session every everySeconds
    int everySeconds;
    bool freshEach;        // a fresh address for every session
    bool lateClientHeard;  // the late client's first lines are said (not against fresh addresses)
    std::function<std::vector<std::string>(int second, uint32_t address)> lines;
};

class FtpLogFloodCaseTest : public FtpLogFloodClockTest, public ::testing::WithParamInterface<FloodCase> {};

// The most bytes the log got within any minute: the lines stamped within 60 s of each other.
size_t MostBytesInAMinute(const std::vector<std::pair<uint64_t, std::string>>& lines) {
    size_t most = 0;
    size_t bytes = 0;
    for (size_t first = 0, last = 0; last < lines.size(); ++last) {
        bytes += lines[last].second.size();
        for (; lines[first].first + kMinuteMs <= lines[last].first; ++first)
            bytes -= lines[first].second.size();
        most = std::max(most, bytes);
    }
    return most;
}

TEST_P(FtpLogFloodCaseTest, TheLogStaysUnder10KBInAnyMinuteAndALateClientIsHeard) {
    const FloodCase& flood = GetParam();
    constexpr uint32_t kLate = 0x7F090909;  // 127.9.9.9
    constexpr uint32_t kFirst = 0x7F010001;
    constexpr int kFloodStart = 50;
    // Late in the log's minute, so that a budget of the log's minutes alone would let the flood
    // fill the end of one and the start of the next.
    Session(m_port, kLate - 1, {"USER first", "PASS first@"});
    uint32_t fresh = kFirst;
    for (int second = 0; second < kFloodStart + 120; ++second) {
        const int floodSecond = second - kFloodStart;
        for (uint32_t i = 0; floodSecond >= 0 && floodSecond % flood.everySeconds == 0 && i < flood.addresses; ++i) {
            const uint32_t address = flood.freshEach ? fresh++ : kFirst + i;
            Session(m_port, address, flood.lines(floodSecond, address));
        }
        if (floodSecond == 90)
            Session(m_port, kLate, {"USER late", "PASS late@", "CWD pub", "RETR late.bin"});
        m_clock.Advance(1000);
    }
    m_server.reset();
    const std::vector<std::pair<uint64_t, std::string>> lines = m_log.StampedLines();
    const size_t most = MostBytesInAMinute(lines);
    RecordProperty("MostLogBytesInAMinute", std::to_string(most));
    EXPECT_LT(most, 10000u);
    // Every client's coming and going shares a few lines a minute, whatever its address, and what
    // they did not say is told with its count.
    std::vector<std::pair<uint64_t, std::string>> connections;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(connections),
                 [](const auto& line) { return line.second.starts_with("Client connections="); });
    EXPECT_LT(MostBytesInAMinute(connections), 512u);
    EXPECT_TRUE(m_log.Contains("Client connections=0 ("));
    if (!flood.lateClientHeard)
        return;
    for (const char* line : {"127.9.9.9: Connect!\n", "127.9.9.9: USER late\n", "127.9.9.9: PASS ****\n",
                             "127.9.9.9: CWD pub\n", "127.9.9.9: RETR late.bin\n"})
        EXPECT_TRUE(m_log.Contains(line)) << line;
}

std::vector<std::string> DistinctLines(int second, uint32_t) {
    std::vector<std::string> lines;
    for (int i = 0; i < 10; ++i)
        lines.push_back("CWD folder" + std::to_string(second * 10 + i));
    return lines;
}

std::vector<std::string> LogIn(int, uint32_t) { return {"USER anonymous", "PASS x@"}; }

std::vector<std::string> NeverPausing(int second, uint32_t address) {
    return {"USER u" + std::to_string(second), "PASS x@", "NOOP", "XYZW" + std::to_string(address % 100)};
}

std::vector<std::string> MissingFilesAndUnknownWords(int second, uint32_t) {
    std::vector<std::string> lines;
    for (int i = 0; i < 5; ++i) {
        lines.push_back("RETR missing" + std::to_string(second * 5 + i) + ".bin");
        lines.push_back("W" + std::to_string(second * 5 + i));
    }
    return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Floods, FtpLogFloodCaseTest,
    ::testing::Values(FloodCase{"DistinctLinesFromOneClient", 1, 1, false, true, DistinctLines},
                      FloodCase{"SessionsFromAFreshAddressEachTime", 3, 1, true, false, LogIn},
                      FloodCase{"NeverPausingFromEightAddresses", 8, 2, false, true, NeverPausing},
                      FloodCase{"MissingFilesAndUnknownWordsFromThree", 3, 1, false, true, MissingFilesAndUnknownWords},
                      FloodCase{"DistinctLinesFromTwentyAddresses", 20, 5, false, true, DistinctLines}),
    [](const ::testing::TestParamInfo<FloodCase>& info) { return info.param.name; });

}  // namespace
}  // namespace updateserver
