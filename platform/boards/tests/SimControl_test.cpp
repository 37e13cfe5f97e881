// The far end's control commands, and the control channel on the loopback
// address answering one command per connection.
#include "platform/boards/SimControlCommand.h"
#include "platform/boards/SimControlServer.h"
#include "platform/boards/SimNetwork.h"

#include "platform/Socket.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// Configures one E1 board with two PRI ports before each test. Run hands a command line straight
// to ExecuteSimCommand, with no socket in between, and returns its reply text.
class SimControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        SimNetworkConfig config;
        config.boards = {SimBoardConfig{SimBoardType::kE1, 2, SimCircuit::kPri, "rev"}};
        ASSERT_TRUE(m_network.Configure(config));
    }
    std::string Run(const std::string& line) { return ExecuteSimCommand(m_network, line); }

    SimNetwork& m_network = SimNetwork::Instance();
};

// line=15 on an E1 PRI port maps to bchan 17, because slot 16 is skipped. A ring with no line
// takes the first idle channel, 1. A clear with no bchan takes port 1's only call. red,blue gives
// alarm bits 4|2 = 0x6. The hub never brought port 0's D-channel up, so state=0 leaves nothing up
// to fall, and the offered call on bchan 1 stays.
TEST_F(SimControlTest, CommandsDriveTheFarEnd) {
    EXPECT_EQ("ok board=0 port=1 bchan=17\n", Run("ring port=1 line=15 called=201 calling=5551234"));
    EXPECT_EQ(SimCallState::kInOffered, m_network.Channel(0, 1, 17).state);
    EXPECT_EQ("ok board=0 port=0 bchan=1\n", Run("ring board=0 port=0 called=202"));
    EXPECT_EQ("ok board=0 port=1 bchan=17\n", Run("clear port=1 cause=41"));
    EXPECT_EQ(41, m_network.Channel(0, 1, 17).lastCause);
    EXPECT_EQ("ok\n", Run("alarm port=0 alarms=red,blue"));
    EXPECT_EQ("ok\n", Run("dchannel port=0 state=0"));
    const std::string status = Run("status");
    EXPECT_NE(std::string::npos, status.find("board 0 E1 PRI port 0: link down, alarms 0x6")) << status;
    EXPECT_NE(std::string::npos, status.find("bchan 1: incoming-offered called=202")) << status;
}

// Each line is wrong in one way: empty, an unknown verb, a missing or malformed called number, or
// a port that does not exist. Others name the signalling slot, give both bchan and line, use an
// unmapped line, repeat or invent a key, or give a key with no value. The rest answer with no
// waiting call, or give an out-of-range cause, alarm name or D-channel state.
TEST_F(SimControlTest, MalformedCommandsGetAOneLineError) {
    const char* bad[] = {"",
                         "launch",
                         "ring port=0",
                         "ring port=0 called=12a",
                         "ring port=2 called=1",
                         "ring port=0 bchan=16 called=1",
                         "ring port=0 bchan=3 line=2 called=1",
                         "ring port=0 line=30 called=1",
                         "ring port=0 port=1 called=1",
                         "ring port=0 colour=red called=1",
                         "ring port",
                         "answer port=0",
                         "clear port=0 cause=300",
                         "alarm port=0 alarms=green",
                         "dchannel port=0 state=7"};
    for (const char* line : bad) {
        const std::string reply = Run(line);
        // rfind at position 0 checks that the reply starts with "error: ", and the newline count
        // checks that it is exactly one line.
        EXPECT_EQ(0u, reply.rfind("error: ", 0)) << line << " -> " << reply;
        EXPECT_EQ(1, std::count(reply.begin(), reply.end(), '\n')) << line;
    }
    EXPECT_EQ(0u, Run(std::string(600, 'x')).rfind("error: command longer", 0));
}

// Sends one line to the server and returns everything it answers.
std::string Ask(std::uint16_t port, const std::string& line) {
    // Connects to the loopback address and sends the line. It then keeps reading until the server
    // closes the connection or 5 seconds pass with no data. When the connect or send fails, the
    // result is an empty string.
    const SocketHandle socket = OpenSocket(SocketKind::Stream);
    std::string reply;
    if (ConnectSocket(socket, MakeSockAddrIn(0x7F000001, port)) == 0 &&
        SendBytes(socket, line.data(), line.size()) == static_cast<int>(line.size())) {
        char buffer[512];
        while (WaitReadable(socket, 5000) == 1) {
            const int count = ReceiveBytes(socket, buffer, sizeof buffer);
            if (count <= 0)
                break;
            reply.append(buffer, static_cast<std::size_t>(count));
        }
    }
    CloseSocket(socket);
    return reply;
}

// Start with port 0 binds whatever port is free, and GetPort reports it. Every Ask opens a new
// connection. A trailing CR is dropped before the command is parsed. An overlong line is refused
// as a whole.
TEST_F(SimControlTest, TheControlChannelAnswersOneCommandPerConnection) {
    SimControlServer server(m_network);
    std::string error;
    ASSERT_TRUE(server.Start(0, &error)) << error;
    ASSERT_NE(0, server.GetPort());
    EXPECT_EQ("ok board=0 port=0 bchan=1\n", Ask(server.GetPort(), "ring port=0 called=201\n"));
    EXPECT_EQ("error: unknown command 'hello'\n", Ask(server.GetPort(), "hello\r\n"));
    EXPECT_EQ("error: command longer than 512 characters\n", Ask(server.GetPort(), std::string(2000, 'a')));
}

}  // namespace
}  // namespace platform
