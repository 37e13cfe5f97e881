// apcli consoles on a real studio with its directors: a producer console joined to the studio's
// producer director and a talent console of its own see the same line-state changes, in order,
// when a call rings and the talent takes it; a line whose caller gives up shows no caller once it
// is idle; a ready-held line shows its caller on a console that did not see it ring.
#include "directors/ap/tests/APStudioFixture.h"
#include "testing/ChildProcess.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::ChildProcess;

constexpr std::chrono::seconds kBound{20};

class ApcliStudioTest : public ap_test::APStudioFixture {
protected:
    std::unique_ptr<ChildProcess> Console(const std::vector<std::string>& commands) {
        std::vector<std::string> command = {
            std::string(TOVRA_BIN_DIR) + "/apcli", "--port", std::to_string(server->GetPort()), "connect", "guest", ""};
        command.insert(command.end(), commands.begin(), commands.end());
        return std::make_unique<ChildProcess>(command);
    }
};

std::vector<std::string> LineStates(ChildProcess& console, size_t count) {
    std::vector<std::string> lines;
    while (lines.size() < count) {
        const std::string line = console.WaitForLineStartingWith("line ", kBound);
        if (line.empty())
            break;
        lines.push_back(line);
    }
    return lines;
}

TEST_F(ApcliStudioTest, ProducerAndTalentConsolesSeeTheSameChangesInOrder) {
    auto producerConsole = Console({"join \"Studio A\"", "producer producer", "watch 60 2"});
    ASSERT_FALSE(producerConsole->WaitForLineStartingWith("ok 7 ", kBound).empty()) << producerConsole->Transcript();
    auto talentConsole = Console({});
    ASSERT_TRUE(talentConsole->Send("join \"Studio A\""));
    ASSERT_TRUE(talentConsole->Send("talent"));
    ASSERT_FALSE(talentConsole->WaitForLineStartingWith("ok 8 ", kBound).empty()) << talentConsole->Transcript();
    RingCall(0, "5551234");
    // The talent takes the ringing call; the changes that come meanwhile wait for its watch.
    ASSERT_TRUE(talentConsole->Send("line 0 0"));
    ASSERT_TRUE(talentConsole->Send("watch 60 2"));
    const std::vector<std::string> seenByProducer = LineStates(*producerConsole, 2);
    const std::vector<std::string> seenByTalent = LineStates(*talentConsole, 2);
    ASSERT_EQ(seenByProducer.size(), 2u) << producerConsole->Transcript();
    EXPECT_EQ(seenByProducer[0], "line studio=Studio A line=0 state=RINGING caller=5551234 time=0");
    EXPECT_EQ(seenByProducer, seenByTalent);
    EXPECT_EQ(producerConsole->Finish(kBound), 0);
    EXPECT_EQ(talentConsole->Finish(kBound), 0);
}

TEST_F(ApcliStudioTest, ALineWhoseCallerGivesUpShowsNoCallerOnceIdle) {
    auto producerConsole = Console({"join \"Studio A\"", "producer producer", "watch 60 2"});
    ASSERT_FALSE(producerConsole->WaitForLineStartingWith("ok 7 ", kBound).empty()) << producerConsole->Transcript();
    RingCall(0, "5551234");
    OnPump([&] {
        nets[0]->state = net_line_state::kIdle;
        PhoneLineOf(phoneLines[0])->PostPhLineEvent(MSG_DROP_LINE);
    });
    Settle();
    const std::vector<std::string> seen = LineStates(*producerConsole, 2);
    ASSERT_EQ(seen.size(), 2u) << producerConsole->Transcript();
    EXPECT_EQ(seen[0], "line studio=Studio A line=0 state=RINGING caller=5551234 time=0");
    EXPECT_EQ(seen[1], "line studio=Studio A line=0 state=IDLE caller= time=0");
    EXPECT_EQ(producerConsole->Finish(kBound), 0);
}

// As the demonstration drives it, each step a console of its own: one answers the ringing call,
// the next puts it to ready hold and asks for every line; neither saw the line ring, yet both show
// its caller.
TEST_F(ApcliStudioTest, AReadyHeldLineShowsItsCallerOnAConsoleThatJoinedLate) {
    RingCall(0, "5551234");
    auto answering = Console({"join \"Studio A\"", "producer producer", "line 0 0", "watch 60 1"});
    EXPECT_EQ(LineStates(*answering, 1),
              std::vector<std::string>{"line studio=Studio A line=0 state=SPEAKER caller=5551234 time=0"})
        << answering->Transcript();
    ASSERT_EQ(answering->Finish(kBound), 0);
    auto holding = Console({"join \"Studio A\"", "producer producer", "hold -1", "watch 60 1", "update", "watch 60 1"});
    EXPECT_EQ(LineStates(*holding, 2),
              (std::vector<std::string>{"line studio=Studio A line=0 state=READY_NEXT caller=5551234 time=0",
                                        "line studio=Studio A line=0 state=READY_NEXT caller=5551234 time=0"}))
        << holding->Transcript();
    EXPECT_EQ(holding->Finish(kBound), 0);
}

}  // namespace
