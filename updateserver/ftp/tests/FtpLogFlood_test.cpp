// Connections from an address that holds its places before log-in, opened again as fast as they
// are refused: the server's log gets one refusal line for the address, not one per connection.
#include "updateserver/ftp/FtpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "testing/PlaceHolders.h"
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
    {
        // Its places held, and 2 connections refused and reopened as fast as they close.
        testing_support::PlaceHolders flood(port, {kFlooder}, settings.PlacesPerAddress() + 2);
        for (int i = 0; i < 300 && flood.Opened() < 500; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_GE(flood.Opened(), 500u);
    }
    server.reset();
    size_t bytes = 0;
    int refusals = 0;
    for (const std::string& line : log.Lines()) {
        bytes += line.size();
        refusals += line.find("Connection refused: ") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(refusals, 1);
    EXPECT_LT(bytes, 10000u);
}

}  // namespace
}  // namespace updateserver
