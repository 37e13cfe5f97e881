// The simulated boards through the board library's calls: listing, opening,
// image download, the far end's answers to the hub's commands, the calls a
// test drives, read time-outs and a close that wakes a blocked read.
#include "platform/boards/SimNetwork.h"
#include "platform/boards/NaiLib.h"

#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace platform {
namespace {

// The bus type the simulated boards answer on; opening with bus 1 is refused.
constexpr std::uint32_t kBus = 2;

// Board 0 is a two-port T1 PRI board and board 1 a one-port E1 RBS board. The 50 ms read time-out
// lets Next return quickly when no event is due. Configure is refused while any handle is open, so
// each test's handles must be closed in TearDown.
class SimNetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        SimNetworkConfig config;
        config.boards = {SimBoardConfig{SimBoardType::kT1, 2, SimCircuit::kPri, "rev T1"},
                         SimBoardConfig{SimBoardType::kE1, 1, SimCircuit::kRbs, "rev E1"}};
        config.readTimeoutMs = 50;
        ASSERT_TRUE(m_network.Configure(config));
    }
    // The hook is cleared first because it may capture this test's objects. Adapter handles are
    // closed through NaiCloseChannel too. An open count of zero lets the next test's Configure
    // succeed.
    void TearDown() override {
        m_network.SetWriteHook(nullptr);
        for (NaiHandle handle : m_opened)
            NaiCloseChannel(handle);
        EXPECT_EQ(0u, m_network.GetOpenHandleCount());
    }

    NaiHandle Open(std::uint32_t board, std::int32_t port = -1) {
        const NaiHandle handle = port < 0 ? NaiOpenAdapter(kBus, board) : NaiOpenChannel(kBus, board, port);
        EXPECT_NE(kNaiFailedHandle, handle);
        m_opened.push_back(handle);
        return handle;
    }
    // Builds a zeroed message and sets only the listed offsets. Byte 0 names the D-channel
    // (lapdid) and byte 1 the command code.
    static void Send(NaiHandle handle, std::vector<std::pair<std::size_t, std::uint8_t>> bytes) {
        SimMessage command{};
        for (const auto& [offset, value] : bytes)
            command[offset] = value;
        ASSERT_EQ(kNaiSuccess, NaiControlWrite(handle, command.data()));
    }
    // The next event's bytes, or an empty message with code 0 on time-out.
    static SimMessage Next(NaiHandle handle) {
        SimMessage event{};
        const std::uint32_t result = NaiControlRead(handle, event.data());
        // A failed read zeroes the buffer, so a time-out shows up as code 0 at byte 1.
        if (result != kNaiSuccess)
            event.fill(0);
        return event;
    }

    SimNetwork& m_network = SimNetwork::Instance();
    std::vector<NaiHandle> m_opened;
    testing_support::TempRoot m_root;
};

// Only names with the naidrv prefix are kept, as the library's list may hold other devices. Board
// 2 does not exist, and bus 1 is not the simulator's.
TEST_F(SimNetworkTest, BoardsAreListedOpenedAndLoaded) {
    std::vector<std::string> boards;
    for (const std::string& name : NaiListDeviceNames()) {
        if (name.rfind("naidrv", 0) == 0)
            boards.push_back(name);
    }
    EXPECT_EQ((std::vector<std::string>{"naidrv0,02,00", "naidrv1,02,01"}), boards);
    EXPECT_EQ(kNaiFailedHandle, NaiOpenAdapter(kBus, 2));
    EXPECT_EQ(kNaiFailedHandle, NaiOpenAdapter(1, 0));
    EXPECT_EQ(kNaiFailedHandle, NaiOpenChannel(kBus, 1, 1));  // the E1 board has one port

    const NaiHandle adapter = Open(0);
    const std::filesystem::path folder = m_root.Path() / "images";
    // Download checks the image's folder first, then the image file. It succeeds once the file
    // exists, here after a reset.
    EXPECT_EQ(kNaiFolderMissing, NaiDownLoadAdapter(adapter, (folder / "naii.0").c_str()));
    std::filesystem::create_directories(folder);
    EXPECT_EQ(kNaiImageMissing, NaiDownLoadAdapter(adapter, (folder / "naii.0").c_str()));
    std::ofstream(folder / "naii.0") << "image";
    EXPECT_EQ(kNaiSuccess, NaiResetAdapter(adapter));
    EXPECT_EQ(kNaiSuccess, NaiDownLoadAdapter(adapter, (folder / "naii.0").c_str()));

    std::uint8_t crash[kNaiCrashDataSize];
    // The crash data carries the board's revision string, NUL-terminated.
    EXPECT_EQ(0, NaiReadCrashData(adapter, crash));
    EXPECT_STREQ("rev T1", reinterpret_cast<const char*>(crash));

    // Only the code byte is set. The identity event reports the line type and port count from the
    // board's configuration.
    Send(adapter, {{1, 0xC1}});
    const SimMessage identity = Next(adapter);
    EXPECT_EQ(59, identity[1]);
    EXPECT_EQ(1, identity[16]);                             // T1 line type
    EXPECT_EQ(2, identity[17]);                             // two ports
    EXPECT_FALSE(m_network.Configure(SimNetworkConfig()));  // refused while open
}

// No event comes until both ports have their timeslots, so the first command, for port 0, is
// answered only by a time-out.
TEST_F(SimNetworkTest, TheSpanComesUpOnceEveryPortHasItsTimeslots) {
    const NaiHandle port0 = Open(0, 0);
    Send(port0, {{0, 0}, {1, 0xA9}});
    EXPECT_EQ(0, Next(port0)[1]);  // nothing yet: port 1 has no timeslots
    Send(port0, {{0, 1}, {1, 0xA9}});
    EXPECT_EQ(35, Next(port0)[1]);

    // Two events come back, with byte 16 going from 1 to 2: the D-channel establishing, then up.
    Send(port0, {{0, 1}, {1, 0xB6}});
    SimMessage event = Next(port0);
    EXPECT_EQ(1, event[0]);
    EXPECT_EQ(33, event[1]);
    EXPECT_EQ(1, event[16]);
    EXPECT_EQ(2, Next(port0)[16]);

    // The only port of a one-port board is D-channel 1.
    const NaiHandle e1 = Open(1, 0);
    // Addressed to lapdid 0, the command reaches no port of this one-port board. Addressed to
    // lapdid 1, it does, and the 17 sent at byte 12 comes back at byte 6, where call events carry
    // the bchan.
    Send(e1, {{0, 0}, {1, 0xC6}, {12, 17}});
    EXPECT_EQ(0, Next(e1)[1]);
    Send(e1, {{0, 1}, {1, 0xC6}, {12, 17}});
    event = Next(e1);
    EXPECT_EQ(1, event[0]);
    EXPECT_EQ(64, event[1]);
    EXPECT_EQ(17, event[6]);
    EXPECT_EQ(3, event[16]);
}

TEST_F(SimNetworkTest, CallsPlacedAndOfferedFollowTheHubsCommands) {
    const NaiHandle port = Open(0, 1);
    // The hub places a call on bchan 5 with L4 reference 4.
    Send(port, {{0, 1}, {1, 0x81}, {2, 4}, {12, 5}, {20, 1}, {26, '7'}, {52, 2}, {56, '5'}, {57, '5'}});
    SimMessage proceeding = Next(port);
    EXPECT_EQ(58, proceeding[1]);
    // The alerting event echoes the L4 reference at byte 2 and the bchan at byte 6. Its bytes 4
    // and 5 carry the call reference, which the hub's release must repeat.
    const SimMessage alerting = Next(port);
    EXPECT_EQ(3, alerting[1]);
    EXPECT_EQ(4, alerting[2]);
    EXPECT_EQ(5, alerting[6]);
    SimChannelView channel = m_network.Channel(0, 1, 5);
    EXPECT_EQ("55", channel.called);
    EXPECT_EQ("7", channel.calling);

    std::uint32_t bchan = 0;
    std::string error;
    // With bchan 0, Answer picks channel 5, the only outgoing call waiting. A second Answer fails
    // because that call is now connected.
    ASSERT_TRUE(m_network.Answer(0, 1, &bchan, &error)) << error;
    EXPECT_EQ(5u, bchan);
    EXPECT_EQ(4, Next(port)[1]);
    EXPECT_FALSE(m_network.Answer(0, 1, &bchan, &error));

    // The far end clears with cause 31; the hub's release ends the call.
    ASSERT_TRUE(m_network.Clear(0, 1, &bchan, 31, &error)) << error;
    // The disconnect carries its cause at byte 18. The release that answers the hub repeats that
    // cause, and only then is the channel idle.
    SimMessage disconnect = Next(port);
    EXPECT_EQ(5, disconnect[1]);
    EXPECT_EQ(31, disconnect[18]);
    Send(port, {{0, 1}, {1, 0x85}, {2, 4}, {4, alerting[4]}, {5, alerting[5]}});
    const SimMessage release = Next(port);
    EXPECT_EQ(6, release[1]);
    EXPECT_EQ(31, release[18]);
    EXPECT_EQ(SimCallState::kIdle, m_network.Channel(0, 1, 5).state);

    // An offered call, rejected busy by the hub.
    bchan = 0;
    // A ring with bchan 0 takes the first idle channel, 1. In the setup, byte 20 holds the calling
    // number's length, 7, and byte 52 the called number's length, 3.
    ASSERT_TRUE(m_network.Ring(0, 1, &bchan, "201", "5551234", false, &error)) << error;
    EXPECT_EQ(1u, bchan);
    const SimMessage setup = Next(port);
    EXPECT_EQ(1, setup[1]);
    EXPECT_EQ(7, setup[20]);
    EXPECT_EQ('5', setup[26]);
    EXPECT_EQ(3, setup[52]);
    EXPECT_EQ('2', setup[56]);
    // bchan still holds 1, so this ring names the busy channel and, without glare, is refused.
    EXPECT_FALSE(m_network.Ring(0, 1, &bchan, "201", "1", false, &error));  // busy without glare
    // The hub rejects the call with cause 17 at byte 10. The far end reports it at byte 18 and
    // keeps it as the channel's last cause.
    Send(port, {{0, 1}, {1, 0x85}, {4, setup[4]}, {5, setup[5]}, {10, 17}});
    EXPECT_EQ(17, Next(port)[18]);
    EXPECT_EQ(17, m_network.Channel(0, 1, 1).lastCause);
}

// While a port's D-channel is down no call can be signalled: a ring is refused, a call not yet
// connected is cleared by the network, and the far end's clear frees its channel at once, so the
// next ring takes that channel again.
TEST_F(SimNetworkTest, NoCallIsSignalledWhileTheDChannelIsDown) {
    // This command starts the port's D-channel protocol, so from here a downed D-channel stops
    // signalling. The two events bring the D-channel to up.
    const NaiHandle port = Open(0, 0);
    Send(port, {{0, 0}, {1, 0xB6}});
    EXPECT_EQ(1, Next(port)[16]);
    ASSERT_EQ(2, Next(port)[16]) << "the D-channel comes up";
    std::uint32_t bchan = 0;
    std::string error;
    ASSERT_TRUE(m_network.Ring(0, 0, &bchan, "201", "5550100", false, &error)) << error;
    EXPECT_EQ(1u, bchan);
    ASSERT_TRUE(m_network.SetDChannel(0, 0, 0, 0, &error)) << error;
    EXPECT_EQ(SimCallState::kIdle, m_network.Channel(0, 0, 1).state) << "the offered call is cleared";
    bchan = 0;
    EXPECT_FALSE(m_network.Ring(0, 0, &bchan, "201", "5550100", false, &error));
    EXPECT_EQ("the D-channel of this port is down: no call can be offered", error);

    ASSERT_TRUE(m_network.SetDChannel(0, 0, 2, 0, &error)) << error;
    // Drops the D-channel status events queued so far, so that the next read returns the offer.
    m_network.DiscardEvents(0);
    bchan = 0;
    ASSERT_TRUE(m_network.Ring(0, 0, &bchan, "201", "5550100", false, &error)) << error;
    EXPECT_EQ(1u, bchan);
    const SimMessage offer = Next(port);
    ASSERT_EQ(1, offer[1]);
    // The hub answers the offered call, echoing its call reference from bytes 4 and 5, which makes
    // the call connected.
    Send(port, {{0, 0}, {1, 0x84}, {2, 9}, {4, offer[4]}, {5, offer[5]}});
    ASSERT_TRUE(m_network.SetDChannel(0, 0, 0, 0, &error)) << error;
    EXPECT_EQ(SimCallState::kInConnected, m_network.Channel(0, 0, 1).state) << "a connected call is kept";
    // With the D-channel down the clear cannot be signalled, so the channel is idle at once, with
    // no release from the hub.
    ASSERT_TRUE(m_network.Clear(0, 0, &bchan, 16, &error)) << error;
    EXPECT_EQ(SimCallState::kIdle, m_network.Channel(0, 0, 1).state);
    ASSERT_TRUE(m_network.SetDChannel(0, 0, 2, 0, &error)) << error;
    bchan = 0;
    ASSERT_TRUE(m_network.Ring(0, 0, &bchan, "201", "5550100", false, &error)) << error;
    EXPECT_EQ(1u, bchan);
}

TEST_F(SimNetworkTest, BadFarEndRequestsAreRefused) {
    // On the E1 board, bchan 16 is the signalling slot. The other refusals are: a port that does
    // not exist, a 32-digit called number, Busy with no placed call, D-channel state 3, and a
    // board that does not exist.
    std::uint32_t bchan = 16;
    std::string error;
    EXPECT_FALSE(m_network.Ring(1, 0, &bchan, "1", "2", false, &error));  // E1 signalling slot
    bchan = 0;
    EXPECT_FALSE(m_network.Ring(0, 2, &bchan, "1", "2", false, &error));
    EXPECT_FALSE(m_network.Ring(0, 0, &bchan, std::string(32, '1'), "2", false, &error));
    EXPECT_FALSE(m_network.Busy(0, 0, &bchan, &error));
    EXPECT_FALSE(m_network.SetDChannel(0, 0, 3, 0, &error));
    EXPECT_FALSE(m_network.InjectEvent(5, nullptr, 0, &error));
}

// A command of the far end on an idle port says, in plain words, what the channel it names (or
// every channel of the port) lacks.
TEST_F(SimNetworkTest, ACommandWithNothingToActOnSaysWhatTheChannelLacks) {
    enum class Command { Answer, Busy, Clear };
    const struct {
        Command command;
        std::uint32_t bchan;
        const char* said;
    } cases[] = {
        {Command::Clear, 1, "B-channel 1 has no call"},
        {Command::Clear, 0, "no channel with a call"},
        {Command::Answer, 3, "B-channel 3 has no outgoing call waiting for an answer"},
        {Command::Answer, 0, "no channel with an outgoing call waiting for an answer"},
        {Command::Busy, 2, "B-channel 2 has no outgoing call waiting for an answer"},
    };
    // When a case names a bchan, the refusal names that channel. When bchan is 0, it speaks of the
    // whole port. Busy is refused with the same words as Answer.
    for (const auto& c : cases) {
        std::uint32_t bchan = c.bchan;
        std::string error;
        bool done = true;
        switch (c.command) {
        case Command::Answer:
            done = m_network.Answer(0, 0, &bchan, &error);
            break;
        case Command::Busy:
            done = m_network.Busy(0, 0, &bchan, &error);
            break;
        case Command::Clear:
            done = m_network.Clear(0, 0, &bchan, 16, &error);
            break;
        }
        EXPECT_FALSE(done) << c.said;
        EXPECT_EQ(c.said, error);
    }
}

TEST_F(SimNetworkTest, ReadsTimeOutAndAClosedChannelWakesItsReader) {
    const NaiHandle port = Open(0, 0);
    SimMessage event{};
    // Nothing is queued, so the read waits the fixture's 50 ms and times out.
    EXPECT_EQ(kNaiTimeout, NaiControlRead(port, event.data()));

    const std::uint8_t raw[] = {0, 4};
    std::string error;
    // The two bytes are zero-padded into a full event with code 4. While reads are set to time
    // out, the queued event stays unread until the setting is cleared.
    ASSERT_TRUE(m_network.InjectEvent(0, raw, sizeof raw, &error));
    m_network.SetReadsTimeOut(0, true);
    EXPECT_EQ(kNaiTimeout, NaiControlRead(port, event.data()));
    m_network.SetReadsTimeOut(0, false);
    EXPECT_EQ(kNaiSuccess, NaiControlRead(port, event.data()));
    EXPECT_EQ(4, event[1]);

    // A reader blocked on a long time-out is woken by closing its channel.
    SimNetworkConfig slow;
    slow.boards = {SimBoardConfig{}};
    slow.readTimeoutMs = 60000;
    // The port is closed, and the list of handles emptied, before reconfiguring. Configure is
    // refused while a handle is open, and TearDown must not close this one again.
    NaiCloseChannel(port);
    m_opened.clear();
    ASSERT_TRUE(m_network.Configure(slow));
    const NaiHandle blocked = NaiOpenChannel(kBus, 0, 0);
    std::uint32_t result = 0;
    std::thread reader([&] { result = NaiControlRead(blocked, event.data()); });
    // The pause gives the reader time to block. Closing the channel then wakes it with an
    // invalid-handle result rather than waiting out the 60 s time-out, and later writes to the
    // handle fail the same way.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    NaiCloseChannel(blocked);
    reader.join();
    EXPECT_EQ(kNaiInvalidHandle, result);
    EXPECT_EQ(kNaiInvalidHandle, NaiControlWrite(blocked, event.data()));
}

TEST_F(SimNetworkTest, AnEventCanArriveWhileACommandIsWritten) {
    const NaiHandle port = Open(0, 0);
    // The hook runs on the writing thread without the lock, so it can queue an event itself. Since
    // it runs before the command is handled, its event is read first.
    m_network.SetWriteHook([&](std::uint32_t board, const std::uint8_t*) {
        const std::uint8_t raw[] = {0, 4};
        ASSERT_TRUE(m_network.InjectEvent(board, raw, sizeof raw, nullptr));
    });
    Send(port, {{0, 0}, {1, 0xA5}});
    EXPECT_EQ(4, Next(port)[1]);   // the event that came during the write
    EXPECT_EQ(33, Next(port)[1]);  // then the command's answer
    EXPECT_TRUE(m_network.WaitForCommands(0, 0xA5, 1, 1000));
}

TEST(SimBoardConfigTest, SettingsFileLinesAreParsedOrRefused) {
    SimNetworkConfig config;
    std::string error;
    // The revision takes the rest of its line, spaces included.
    ASSERT_TRUE(
        ParseSimNetworkConfig("# boards\nboard T1 ports=2 circuit=PRI\nboard E1 ports=1 circuit=RBS "
                              "revision=E1 board 2.0\ncontrol-port 7470\nread-timeout-ms 250\n",
                              &config, &error))
        << error;
    ASSERT_EQ(2u, config.boards.size());
    EXPECT_EQ(SimBoardType::kE1, config.boards[1].type);
    EXPECT_EQ(SimCircuit::kRbs, config.boards[1].circuit);
    EXPECT_EQ(1u, config.boards[1].ports);
    EXPECT_EQ("E1 board 2.0", config.boards[1].revision);
    EXPECT_EQ(7470, config.controlPort);
    EXPECT_EQ(250u, config.readTimeoutMs);

    // Among the refusals are a port count of 3, a control port above 65535, a zero time-out, an
    // unknown key or line, and five board lines.
    const char* bad[] = {"board X1",          "board T1 ports=3",   "board T1 circuit=ABC",
                         "board T1 speed=1",  "control-port 70000", "control-port",
                         "read-timeout-ms 0", "frobnicate 1",       "board T1\nboard T1\nboard T1\nboard T1\nboard T1"};
    for (const char* text : bad) {
        EXPECT_FALSE(ParseSimNetworkConfig(text, &config, &error)) << text;
        // The config was filled by the parse above, so this also shows that a refused parse leaves
        // no boards behind.
        EXPECT_TRUE(config.boards.empty()) << text;
    }
}

TEST(SimBoardConfigTest, LinesMapToBChannelsSkippingTheE1SignallingSlot) {
    struct Case {
        SimBoardType type;
        SimCircuit circuit;
        std::uint32_t line;
        std::uint32_t bchan;
    };
    const Case cases[] = {
        {SimBoardType::kT1, SimCircuit::kPri, 0, 1},        {SimBoardType::kT1, SimCircuit::kPri, 22, 23},
        {SimBoardType::kT1, SimCircuit::kPri, 23, 0},       {SimBoardType::kT1, SimCircuit::kRbs, 23, 24},
        {SimBoardType::kE1, SimCircuit::kPri, 14, 15},      {SimBoardType::kE1, SimCircuit::kPri, 15, 17},
        {SimBoardType::kE1, SimCircuit::kRbs, 29, 31},      {SimBoardType::kE1, SimCircuit::kRbs, 30, 0},
        {SimBoardType::kBasicRate, SimCircuit::kBri, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bchan, SimLineToBchan(c.type, c.circuit, c.line)) << c.line;
}

}  // namespace
}  // namespace platform
