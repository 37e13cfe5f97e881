// Connections from an address that holds its places before log-in, opened again as fast as they
// are refused: the server's log gets one refusal line for the address, not one per connection.
#include "updateserver/ftp/FtpServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/OutsideInputLine.h"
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

}  // namespace
}  // namespace updateserver
