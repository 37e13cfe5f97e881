// The "board" command over simulated NetAccess boards and Varix devices.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "HubAudio/AudioManagers.h"
#include "HubAudio/VarixMan.h"
#include "NetAccess/NetCardMgr.h"
#include "NetAccess/NetIsdnCard.h"
#include "NetAccess/tests/BoardTestSupport.h"
#include "calls/LineManager.h"
#include "shell/tests/ShellTestContext.h"
#include "testing/TempRoot.h"

namespace {

using platform::SimBoardConfig;
using platform::SimBoardType;
using platform::SimCircuit;

// This is the heading printed before the per-device activation rows.
const std::string kVarixHeader = "\nVarix Activation statistics:\nVarix #\t\tActivations\n-------\t\t------------\n";
// The command always ends with these lines. Here the ringing source address and all three TempBusy
// counters are zero.
const std::string kTail =
    "\nRinging sound source from Studio IP 0.0.0.0\n\nLine Manager TempBusy counters:\n"
    "Activates=         0, Rejects=         0, Deactivates=         0 \n";

class BoardCommandTest : public ::testing::Test {
protected:
    // The card manager singleton is deleted and the Varix devices are closed, so the next test
    // starts with none.
    void TearDown() override {
        CNetCardMgr::DeleteInstance();
        CloseVarixs();
    }

    testing_support::TempRoot m_root;
    // The hub's audio managers, with which the devices register their channels.
    CAudioManagers m_audioManagers;
    ShellTestContext m_shell;
};

TEST_F(BoardCommandTest, WithoutBoardsOrDevicesOnlyTheHeadingsShow) {
    // With no boards configured, only the board and Varix headings print, with no rows under
    // either.
    netaccess_test::ConfigureBoards({});
    EXPECT_EQ(m_shell.Run("board"),
              "The Device Path is \\WINNT\\system32\\orvikTovra\nTotal NetWork Boards = 0\n"
              "Board#\tType\tRev\n" +
                  kVarixHeader + "\n" + kTail);
}

TEST_F(BoardCommandTest, ShowsEachBoardWithItsPortsAndEachDevicesActivations) {
    netaccess_test::ConfigureBoards({SimBoardConfig{SimBoardType::kE1, 2, SimCircuit::kPri, "E1 sim 2.0"}});
    netaccess_test::SeedBoard(0, 1, 0);
    netaccess_test::WriteImage(m_root.Path());
    // A varix.conf declaring two devices makes OpenVarixs open two.
    std::ofstream(m_root.Path() / "varix.conf") << "devices 2\n";
    ASSERT_EQ(OpenVarixs(), 2);
    // Two link-ups are counted on device 1, so its row shows 2 activations and device 0's row
    // shows 0.
    CountVarixLinkUp(1);
    CountVarixLinkUp(1);
    CNetCardMgr& manager = CNetCardMgr::Instance();
    manager.Start();
    ASSERT_EQ(manager.GetBoardCount(), 1u);
    const CNetBoards* board = manager.GetBoard(0);
    // The expected text shows both ports as UP. The command therefore runs only after both links
    // are up, or its output would race with the ports' threads.
    ASSERT_TRUE(
        netaccess_test::WaitUntil([board] { return board->GetPort(0)->IsLinkUp() && board->GetPort(1)->IsLinkUp(); }));
    // Expected output: a 58-character '=' rule under the board heading, then the board row. After
    // that come a 34-character '-' rule and one row per port, each with 30 channels.
    EXPECT_EQ(m_shell.Run("board"),
              "The Device Path is \\WINNT\\system32\\orvikTovra\nTotal NetWork Boards = 1\n"
              "Board#\tType\tRev\n" +
                  std::string(58, '=') + "\n0\tE1\tE1 sim 2.0\nPort#\tLink\tMax Channels\n" + std::string(34, '-') +
                  "\n0\tUP\t30\n1\tUP\t30\n" + kVarixHeader + " 0\t\t0\n 1\t\t2\n\n" + kTail);
}

}  // namespace
