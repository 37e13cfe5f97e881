// apcli as the consoles of a running console service on 127.0.0.1: a producer and a talent that
// watch the same studio, a refused log-in, commands read from standard input, and bad options.
#include "directors/ap/APServer.h"
#include "directors/ap/tests/APTestSupport.h"
#include "testing/ChildProcess.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace ap_test;
using testing_support::ChildProcess;
using ::testing::_;

namespace {

using Kind = DeviceNotificationKind;

// The bound on each wait for a console's output and on each wait for its exit.
constexpr std::chrono::seconds kBound{20};

class ApcliTest : public DirectoryFixture {
public:
    void SetUp() override {
        destroyDirectory = false;
        DirectoryFixture::SetUp();
        server = std::make_unique<CAPServer>(SAPClientOptions{}, 32);
        // Port 0 lets the system choose a free port; Start hands it to apcli through GetPort.
        ASSERT_TRUE(server->Listen(0));
        server->Start();
        // Each device that attaches to the studio, producer or talent, is kept so that a test can
        // send notifications straight into it; each attach returns the fixture's directorHandle.
        // The lock guards devices, which the test thread also reads.
        ON_CALL(*studio, Attach(_, _, _, _, _))
            .WillByDefault([this](bool, HDirDeviceBase device, const char*, const char*, bool) {
                std::lock_guard<std::mutex> lock(devicesLock);
                devices.push_back(device);
                return directorHandle;
            });
    }
    void TearDown() override {
        // The server is destroyed and its client threads are waited for before devices is cleared,
        // so no attach can add to it afterwards.
        server.reset();
        CAPClientThread::CloseAllAndWait();
        devices.clear();
        DirectoryFixture::TearDown();
    }

    // apcli logged in as guest, with the commands as its arguments (none: it reads its input).
    std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& commands, const char* user = "guest",
                                        const char* password = "") {
        std::vector<std::string> command = {std::string(TOVRA_BIN_DIR) + "/apcli",
                                            "--port",
                                            std::to_string(server->GetPort()),
                                            "connect",
                                            user,
                                            password};
        command.insert(command.end(), commands.begin(), commands.end());
        return std::make_unique<ChildProcess>(command);
    }

    std::unique_ptr<CAPServer> server;
    std::mutex devicesLock;
    std::vector<HDirDeviceBase> devices;
};

}  // namespace

TEST_F(ApcliTest, ProducerAndTalentSeeTheSameLineChangesInOrder) {
    // "watch 60 3" ends after three printed line-state changes, which lets the console exit with
    // 0.
    auto producer = Start({"join Morning pw", "producer Prod", "watch 60 3"});
    // Waiting for each console's attach reply before going on ensures both devices are recorded
    // when their count is checked.
    ASSERT_FALSE(producer->WaitForLineStartingWith("ok 7 AttachToDirector", kBound).empty()) << producer->Transcript();
    auto talent = Start({"join Morning pw", "talent", "watch 60 3"});
    ASSERT_FALSE(talent->WaitForLineStartingWith("ok 8 AttachAsTalent", kBound).empty()) << talent->Transcript();
    {
        std::lock_guard<std::mutex> lock(devicesLock);
        ASSERT_EQ(devices.size(), 2u);
    }
    // Each device gets the same six notifications in the same order; three lines starting with
    // "line " are expected, one for each LineState notification.
    for (const HDirDeviceBase& device : devices) {
        device.Notify(DeviceNotification::Caller(Kind::RingLine, "5551234", 2));
        device.Notify(DeviceNotification::LineState(2, 0, 0x0301, 0));
        device.Notify(DeviceNotification::Caller(Kind::AnswerLine, "5551234", 2, 0));
        device.Notify(DeviceNotification::LineState(2, 0, 0x0A10, 3));
        device.Notify(DeviceNotification::Caller(Kind::DropLine, "5551234", 2));
        device.Notify(DeviceNotification::LineState(2, 0, 0x0100, 0));
    }
    const std::vector<std::string> expected = {
        "line studio=Morning line=2 state=RINGING caller=5551234 time=0",
        "line studio=Morning line=2 state=HANDSET caller=5551234 time=3",
        "line studio=Morning line=2 state=IDLE caller= time=0",
    };
    // Both consoles must print the same three lines in the same order and then exit with 0.
    for (ChildProcess* console : {producer.get(), talent.get()}) {
        for (const std::string& line : expected)
            EXPECT_EQ(console->WaitForLineStartingWith("line ", kBound), line) << console->Transcript();
        EXPECT_EQ(console->Finish(kBound), 0) << console->Transcript();
    }
}

// The Sequence makes the button calls reach the director in the order of the commands; -1 is
// accepted as the column of line, hold and drop.
TEST_F(ApcliTest, ButtonsCarryTheirColumnAndColumnMinusOneIsAllowed) {
    ::testing::Sequence order;
    EXPECT_CALL(*director, LineButton(4, -1)).InSequence(order);
    EXPECT_CALL(*director, HoldButton(-1)).InSequence(order);
    EXPECT_CALL(*director, HoldButton(1)).InSequence(order);
    EXPECT_CALL(*director, DropButton(-1)).InSequence(order);
    auto console = Start({"join Morning pw", "producer Prod", "line 4 -1", "hold -1", "hold 1", "drop -1"});
    EXPECT_EQ(console->Finish(kBound), 0) << console->Transcript();
    // Each of these arguments is a usage error with status 2: a column below -1, a negative line,
    // a number over 65535, and a word that is not a number.
    for (const char* wrong : {"hold -2", "line -1 0", "drop 65536", "hold x"}) {
        auto refused = Start({"join Morning pw", "producer Prod", wrong});
        EXPECT_EQ(refused->Finish(kBound), 2) << wrong << refused->Transcript();
    }
}

TEST_F(ApcliTest, AWrongPasswordIsRefusedWithItsExitStatus) {
    // A wrong password makes apcli exit with 1 (Refused) without running shows; the right one gets
    // the Connect reply, numbered 1.
    auto console = Start({"shows"}, "alice", "wrong");
    EXPECT_EQ(console->Finish(kBound), 1);
    auto right = Start({"shows"}, "alice", "Secret");
    EXPECT_EQ(right->WaitForLineStartingWith("ok 1 ", kBound), "ok 1 Connect: Success!");
    EXPECT_EQ(right->Finish(kBound), 0);
}

TEST_F(ApcliTest, CommandsFromStandardInputAndTheirErrors) {
    auto console = Start({});
    ASSERT_TRUE(console->Send("shows"));
    EXPECT_EQ(console->WaitForLineStartingWith("show ", kBound), "show name=Morning host=hubA active=1 password=1");
    EXPECT_EQ(console->WaitForLineStartingWith("ok ", kBound), "ok 2 EnumerateShows: Success!");
    // Sent before any join or attach, so the hub refuses it.
    ASSERT_TRUE(console->Send("line 1 0"));
    // Not attached: refused, and the run stops there with the refusal's status.
    EXPECT_EQ(console->Finish(kBound), 1);
    // An unknown command word is a usage error, status 2.
    auto unknown = Start({"jump"});
    EXPECT_EQ(unknown->Finish(kBound), 2);
    // With no service on port 1, Open fails and apcli exits with 3 (Closed).
    auto noHub = std::make_unique<ChildProcess>(
        std::vector<std::string>{std::string(TOVRA_BIN_DIR) + "/apcli", "--port", "1", "connect", "guest", ""});
    EXPECT_EQ(noHub->Finish(kBound), 3);
}

TEST(ApcliOptionsTest, ABadOptionIsNamedWithTheUsage) {
    struct {
        const char* arguments;
        const char* message;
    } const cases[] = {
        {"--bogus connect guest x", "apcli: unknown option --bogus"},
        {"--bogus", "apcli: unknown option --bogus"},
        {"--port", "apcli: the option --port lacks its value"},
        {"--session 128 connect guest x", "apcli: the session must be a number from 0 to 127"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        // Its error output, read as its output.
        ChildProcess console({"/bin/sh", "-c", std::string(TOVRA_BIN_DIR) + "/apcli " + c.arguments + " 2>&1"});
        EXPECT_EQ(console.ReadLine(kBound), c.message);
        // Fail prints the usage after the message, and the exit status is 2 in every case.
        EXPECT_EQ(console.WaitForLineStartingWith("usage: apcli ", kBound).empty(), false) << console.Transcript();
        EXPECT_EQ(console.Finish(kBound), 2);
    }
}
