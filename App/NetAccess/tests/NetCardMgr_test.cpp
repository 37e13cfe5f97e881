// Board start-up: located boards, the registry's progress texts, port layouts,
// line counts and calls-enabled for each kind of board and failure; and a
// board manager started and stopped many times.
#include "NetAccess/NetCardMgr.h"

#include "NetAccess/CallsEnabled.h"
#include "NetAccess/tests/BoardTestSupport.h"
#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

namespace {

using namespace netaccess_test;

class NetCardMgrTest : public ::testing::Test {
protected:
    // Start sets the global flag, so each test begins from false.
    void SetUp() override { g_bCallsEnabled = false; }
    // Every simulated network handle a test opens must be closed by its end.
    void TearDown() override { EXPECT_EQ(0u, platform::SimNetwork::Instance().GetOpenHandleCount()); }

    // True once every line of the port is idle.
    static bool AllIdle(const CNetIsdnCard* port) {
        // Line states change asynchronously, so callers poll this through WaitUntil.
        for (std::int32_t i = 0; i < port->GetLineCount(); ++i) {
            if (port->GetLine(i)->GetLineState() != st::kIdle)
                return false;
        }
        return true;
    }

    testing_support::TempRoot m_root;
};

TEST_F(NetCardMgrTest, BoardStartUpByKindOfBoard) {
    struct Port {
        std::int32_t slot;
        std::int32_t lines;
        const char* status;  // "PortStatus" once its span is up
    };
    struct Case {
        const char* name;
        std::vector<SimBoardConfig> boards;
        // circuit0 and circuit1 seed the two ports' circuit types. error is the expected return
        // code, revision the stored BrdRevision text, and layout the board's port layout.
        std::uint32_t circuit0;
        std::uint32_t circuit1;
        bool enabled;
        bool image;
        bool folder;
        std::uint32_t error;
        bool callsEnabled;
        const char* revision;
        std::int64_t totalPorts;
        std::int32_t layout;
        std::vector<Port> ports;
    };
    // One T1 port and two E1 ports, both with PRI circuits.
    const SimBoardConfig t1One{SimBoardType::kT1, 1, SimCircuit::kPri, "T1 rev 4.2"};
    const SimBoardConfig e1Two{SimBoardType::kE1, 2, SimCircuit::kPri, "E1 rev 4.2"};
    // Only a missing board gives return code 1 and leaves calls disabled. A disabled board or a
    // missing image still returns 0 with calls enabled, but loads no port. One T1 port stores
    // TotalPorts 1 and layout 2; two E1 ports store 2 and layout 3.
    const std::vector<Case> cases = {
        {"no board", {}, 1, 1, true, true, true, 1, false, "Board doesn't exist.", 2, 0, {}},
        {"a disabled board", {t1One}, 1, 1, false, true, true, 0, true, "Board Is Disabled", 2, 0, {}},
        {"missing image", {t1One}, 1, 1, true, false, true, 0, true, "Trying to initialize Board...", 2, 0, {}},
        {"missing folder", {t1One}, 1, 1, true, false, false, 0, true, "Trying to initialize Board...", 2, 0, {}},
        {"one T1 PRI port",
         {t1One},
         1,
         1,
         true,
         true,
         true,
         0,
         true,
         "T1 rev 4.2",
         1,
         2,
         {{1, 23, "N->U: port 0 D-Chan ESTABLISHED"}}},
        {"two E1 ports, PRI and RBS",
         {e1Two},
         1,
         0,
         true,
         true,
         true,
         0,
         true,
         "E1 rev 4.2",
         2,
         3,
         {{0, 30, "N->U: port 0 D-Chan ESTABLISHED"}, {1, 30, "RBS Link 1 is Up "}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh root per case, so an image written for one case can't reach the next.
        testing_support::TempRoot root;
        ConfigureBoards(c.boards);
        // In the E1 row, port 1's circuit 0 makes it the RBS port beside the PRI port, each with
        // 30 lines.
        SeedBoard(0, c.circuit0, c.circuit1);
        SetRegNumber(BoardKey(0), "BoardEnable", c.enabled ? 1 : 0);
        // Three set-ups: the image, only its empty folder, or neither. Both missing-image cases
        // expect the same result.
        if (c.image)
            WriteImage(root.Path());
        else if (c.folder)
            std::filesystem::create_directories(ImageFolder(root.Path()));
        {
            // Scoped so that the manager is destroyed before the checks that follow the block.
            CNetCardMgr manager;
            manager.Start();
            EXPECT_EQ(c.error, manager.GetReturnCode());
            EXPECT_EQ(c.callsEnabled, g_bCallsEnabled.load());
            EXPECT_EQ(c.revision, StoredRegText(BoardKey(0), "BrdRevision"));
            EXPECT_EQ(c.totalPorts, StoredNumber(BoardKey(0), "TotalPorts"));
            EXPECT_EQ(c.boards.empty() ? -1 : 1, StoredNumber(kHubSettingsKey, "TotalBoards"));
            CNetBoards* board = manager.GetBoard(0);
            ASSERT_EQ(c.boards.empty(), board == nullptr);
            // continue leaves the block, so the manager is still destroyed before the next case.
            if (board == nullptr)
                continue;
            EXPECT_EQ(c.layout, board->GetPortLayout());
            // A board counts as loaded only when it brings up a port.
            EXPECT_EQ(c.ports.empty() ? 0u : 1u, manager.GetBoardsLoaded());
            std::int32_t portsFound = 0;
            for (std::int32_t slot = 0; slot < 2; ++slot)
                portsFound += board->GetPort(slot) != nullptr ? 1 : 0;
            EXPECT_EQ(static_cast<std::int32_t>(c.ports.size()), portsFound);
            for (const Port& expected : c.ports) {
                const CNetIsdnCard* port = board->GetPort(expected.slot);
                ASSERT_NE(nullptr, port);
                EXPECT_EQ(expected.lines, port->GetLineCount());
                // Lines reach idle asynchronously after start-up, so this polls.
                EXPECT_TRUE(WaitUntil([&] { return AllIdle(port); })) << "slot " << expected.slot;
                const std::string key = PortKey(0, port->GetPortNumber());
                EXPECT_TRUE(WaitUntil([&] { return StoredRegText(key, "PortStatus") == expected.status; }))
                    << StoredRegText(key, "PortStatus");
                EXPECT_EQ(0, StoredNumber(key, "LinkStatus"));
            }
        }
        // Destroying the manager must clear the flag and free every line.
        EXPECT_FALSE(g_bCallsEnabled.load());
        EXPECT_EQ(0, CNetLine::GetLineCount());
    }
}

TEST_F(NetCardMgrTest, StartsAndStopsManyTimesWithEverythingJoinedAndFreed) {
    // The registry lives in memory here, so that the rounds measure the
    // threads and objects, not the disk's syncs.
    struct MemoryRegistry {
        // Uses one file per process id, so test processes running at once don't share a registry.
        std::string path = "/dev/shm/tovra-boards-" + std::to_string(::getpid()) + ".db";
        MemoryRegistry() { platform::SetRegistryFile(path); }
        ~MemoryRegistry() {
            platform::SetRegistryFile("");
            // Removes the file together with its -wal and -shm companions.
            for (const char* suffix : {"", "-wal", "-shm"})
                std::filesystem::remove(path + suffix);
        }
    } registry;
    ConfigureBoards({SimBoardConfig{SimBoardType::kE1, 2, SimCircuit::kPri, "E1"}});
    SeedBoard(0, 1, 0);
    WriteImage(m_root.Path());
    // Over 200 rounds, a leak of threads, lines or handles shows up as a failure that names its
    // round.
    for (int round = 0; round < 200; ++round) {
        {
            CNetCardMgr manager;
            manager.Start();
            // Two E1 ports of 30 lines each.
            ASSERT_EQ(60, CNetLine::GetLineCount()) << round;
        }
        ASSERT_EQ(0, CNetLine::GetLineCount()) << round;
        ASSERT_EQ(0u, platform::SimNetwork::Instance().GetOpenHandleCount()) << round;
    }
}

TEST(DeviceNameTest, BusTypeAndBoardNumberSurroundTheLastComma) {
    struct Case {
        const char* name;
        bool board;
        std::uint32_t busType;
        std::uint32_t boardNumber;
    };
    // Accepted names take the two fields around the last comma as two hex digits each, bus type
    // then board number: "0a" gives 10, "ff" 255, "1F" 31. One-digit or non-hex fields, no comma,
    // an empty field or a prefix other than naidrv are refused.
    const Case cases[] = {
        {"naidrv0,02,00", true, 2, 0}, {"naidrv3,x,01,0a", true, 1, 10}, {"naidrv1,ff,1F", true, 255, 31},
        {"naidrv0,02,0", false, 0, 0}, {"naidrv0,2,00", false, 0, 0},    {"naidrv0,02,0g", false, 0, 0},
        {"naidrv0", false, 0, 0},      {"COM1,02,00", false, 0, 0},      {"naidrv,", false, 0, 0},
    };
    for (const Case& c : cases) {
        std::uint32_t busType = 0;
        std::uint32_t boardNumber = 0;
        EXPECT_EQ(c.board, CNetCardMgr::ParseDeviceName(c.name, &busType, &boardNumber)) << c.name;
        // The outputs are checked only when the name is accepted.
        if (c.board) {
            EXPECT_EQ(c.busType, busType) << c.name;
            EXPECT_EQ(c.boardNumber, boardNumber) << c.name;
        }
    }
}

TEST_F(NetCardMgrTest, BoardNumbersComeFromTheDeviceNamesLastComma) {
    ConfigureBoards({SimBoardConfig{}, SimBoardConfig{}, SimBoardConfig{}});
    CNetCardMgr manager;
    EXPECT_EQ(2u, manager.GetBoardCount());  // the manager keeps two boards
    // The board at index 1 takes board number 1 and bus type 2 from the fields around its device
    // name's last comma.
    EXPECT_EQ(1u, manager.GetBoard(1)->GetBusBoard());
    EXPECT_EQ(2u, manager.GetBoard(1)->GetBusType());
}

}  // namespace
