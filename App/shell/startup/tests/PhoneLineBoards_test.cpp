// InitPhoneLines on the production road: simulated boards started by the board manager, their
// ports' driver threads, and the phone lines made from the registry. Lines are collected in
// board-port-channel order and made from the first or from the last by "OutgoingScanOrder"; a
// disabled board gets none; every line knows its board, port number and channel index, and the
// console's "calls" row of a ringing line reads them.
#include "shell/startup/PhoneLineSetup.h"

#include "HubAudio/AudioManagers.h"
#include "NetAccess/NetCardMgr.h"
#include "NetAccess/NetPHTline.h"
#include "NetAccess/tests/BoardTestSupport.h"
#include "calls/NetLineLink.h"
#include "calls/PhoneLine.h"
#include "objects/directory/GlobalObjDirectory.h"
#include "objects/directory/ObjDirLock.h"
#include "shell/tests/ShellTestContext.h"
#include "testing/TempRoot.h"
#include "testing/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace {

using namespace netaccess_test;
using Place = std::tuple<int32_t, int32_t, int32_t>;  // board, port, channel

class PhoneLineBoardsTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_manager) {
            for (uint32_t board = 0; board < m_manager->GetBoardCount(); ++board)
                m_manager->GetBoard(board)->StopPorts();
        }
        m_manager.reset();
        CGlobalObjDirectory::DestroyInstance();
    }

    // Starts `count` boards of the kind, each port answering "201", and makes their lines.
    void StartBoards(const SimBoardConfig& kind, uint32_t count, uint32_t scanOrder, int32_t disabled = -1) {
        ConfigureBoards(std::vector<SimBoardConfig>(count, kind));
        for (uint32_t board = 0; board < count; ++board) {
            SeedBoard(board, 1, 1);
            for (uint32_t port = 0; port < 2; ++port) {
                SetRegNumber(PortKey(board, port) + "\\CIRCUIT\\PRI", "TotalDirNums", 1);
                testing_support::SetRegText(PortKey(board, port) + "\\CIRCUIT\\PRI\\DirectoryNum", "Phone00", "201");
            }
        }
        if (disabled >= 0)
            SetRegNumber(BoardKey(static_cast<uint32_t>(disabled)), "BoardEnable", 0);
        SetRegNumber(kHubSettingsKey, "OutgoingScanOrder", scanOrder);
        WriteImage(m_root.Path());
        CGlobalObjDirectory::GetInstance();
        m_manager = std::make_unique<CNetCardMgr>();
        m_manager->Start();
        CObjDirWriteLock directory;
        phone_line_setup::InitPhoneLines(directory, m_manager.get());
    }

    // The places of the lines that got a phone line, in the order they were made.
    std::vector<Place> PlacesInOrderMade() const {
        std::vector<std::pair<int32_t, Place>> made;
        for (uint32_t board = 0; board < m_manager->GetBoardCount(); ++board) {
            for (int32_t slot = 0; slot < 2; ++slot) {
                const CNetIsdnCard* port = m_manager->GetBoard(board)->GetPort(slot);
                for (int32_t i = 0; port != nullptr && i < port->GetLineCount(); ++i) {
                    const HPhoneLine line = port->GetLine(i)->GetPhoneLine();
                    if (CPhoneLine* body = PhoneLineOf(line)) {
                        const CNetLineLink* link = body->GetNetLine();
                        made.emplace_back(body->GetIndex(),
                                          Place(link->GetBoard(), link->GetPort(), link->GetChannel()));
                    }
                }
            }
        }
        std::sort(made.begin(), made.end());
        std::vector<Place> places;
        for (const auto& entry : made)
            places.push_back(entry.second);
        return places;
    }

    testing_support::TempRoot m_root;
    // Made for each test, as the hub's start-up makes them; the objects after them register there.
    CAudioManagers m_audioManagers;
    std::unique_ptr<CNetCardMgr> m_manager;
};

TEST_F(PhoneLineBoardsTest, LinesAreMadeInBoardPortChannelOrderFromEitherEnd) {
    const SimBoardConfig e1{SimBoardType::kE1, 2, SimCircuit::kPri, "E1"};
    for (const uint32_t scanOrder : {1u, 0u}) {
        SCOPED_TRACE(scanOrder == 1 ? "Up" : "Down");
        testing_support::TraceCapture trace({0, 48});
        // Two boards (as many as the board manager runs) of two 30-channel ports.
        StartBoards(e1, 2, scanOrder);
        EXPECT_EQ(trace.Count(scanOrder == 1 ? "OutgoingScanOrder = Up" : "OutgoingScanOrder = Down"), 1);
        std::vector<Place> places = PlacesInOrderMade();
        ASSERT_EQ(places.size(), 120u);
        if (scanOrder != 1)
            std::reverse(places.begin(), places.end());
        EXPECT_EQ(places.front(), Place(0, 0, 0));
        EXPECT_EQ(places[30], Place(0, 1, 0));
        EXPECT_EQ(places[60], Place(1, 0, 0));
        EXPECT_EQ(places.back(), Place(1, 1, 29));
        EXPECT_TRUE(std::is_sorted(places.begin(), places.end()));
        TearDown();
    }
}

TEST_F(PhoneLineBoardsTest, ADisabledBoardGetsNoLines) {
    testing_support::TraceCapture trace({0, 48});
    StartBoards({SimBoardType::kT1, 2, SimCircuit::kPri, "T1"}, 2, 1, 0);
    EXPECT_EQ(trace.Count("WARNING: InitPhoneLines: Board is disabled from registry 0"), 1);
    const std::vector<Place> places = PlacesInOrderMade();
    ASSERT_EQ(places.size(), 46u) << "board 1's two ports of 23 channels";
    EXPECT_EQ(places.front(), Place(1, 0, 0));
    EXPECT_EQ(places.back(), Place(1, 1, 22));
}

TEST_F(PhoneLineBoardsTest, TheCallsRowOfARingingLineReadsItsBoardPortAndChannel) {
    StartBoards({SimBoardType::kT1, 2, SimCircuit::kPri, "T1"}, 1, 1);
    CNetPHTline* line = m_manager->GetBoard(0)->GetPort(1)->GetLine(2);
    ASSERT_TRUE(WaitUntil([&] { return line->GetLineState() == st::kIdle; }));
    uint32_t bchan = 3;
    std::string error;
    ASSERT_TRUE(platform::SimNetwork::Instance().Ring(0, 1, &bchan, "201", "5551234", false, &error)) << error;
    ASSERT_TRUE(WaitUntil([&] { return line->GetLineState() == st::kInRinging; }));
    ShellTestContext shell;
    const std::string calls = shell.Run("calls");
    // One row per line; the ringing one is board 0, port 1, channel index 2 (B-channel 3).
    size_t rows = 0;
    for (size_t at = calls.find(" ring "); at != std::string::npos; at = calls.find(" ring ", at + 1)) {
        const size_t start = calls.rfind('\n', at) + 1;
        EXPECT_EQ(calls.substr(start + 3, 7), "0-1-02 ") << calls;
        ++rows;
    }
    EXPECT_EQ(rows, 1u) << calls;
    // "allstat" counts the lines from 1 in the order the ports made them: port 0's 23, then these.
    const std::string states = shell.Run("allstat");
    EXPECT_NE(states.find("line 26 :  inringing"), std::string::npos) << states;
}

}  // namespace
