// Clients that flood the server's log: connections from an address that holds its places, opened
// again as fast as they are refused, get one refusal line for the address, not one per
// connection; a client asking for missing files, and one logging in and quitting over and over,
// write a few kilobytes a minute, whatever they send. Every line of the log is counted.
#include "updateserver/ftp/FtpServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/OutsideInputLine.h"
#include "platform/Clock.h"
#include "testing/LogFlood.h"
#include "updateserver/tests/ServerTestSupport.h"

namespace updateserver {
namespace {

using namespace updateserver_test;

// An address of its own, so that the other tests of the program still see their first refusal.
constexpr uint32_t kFlooder = 0x7F000003;

TEST(FtpLogFloodTest, RefusedConnectionsAreOneLineForTheirAddress) {
    COutsideInputLine::ForgetAllSources();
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
    const testing_support::LogMeasure written = testing_support::MeasureLog(log.Lines(), "Connection refused: ");
    EXPECT_EQ(written.containing, 1);
    EXPECT_LT(written.bytes, 10000u);
}

// The server on a clock that the test moves, so that a flood can last minutes.
class FtpLogFloodClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        COutsideInputLine::ForgetAllSources();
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

}  // namespace
}  // namespace updateserver
