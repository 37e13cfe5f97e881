// The ringing sound of the demonstration hub reaches every line that rings at once: with calls
// ringing on two B-channels, the Varix crosspoint table joins the ringing sound to both lines
// while it keeps playing into its ring receiver, and once both calls are cleared the table is the
// quiet one it was before them.
#include "tools/corvane/tests/CorvaneRig.h"

#include "testing/FileText.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace corvane_test;

// The quiet table: the hub's tones 2 and 1 (timeslots 018 and 017) play into the ring receivers
// 0fd and 0fe. The first two B-channels hold timeslots 000 and 001.
constexpr const char* kQuiet = "0fd 018 0\n0fe 017 0\n";
constexpr const char* kBothRinging = "0fd 018 0\n0fe 017 0\n018 000 0\n018 001 0\n";
constexpr int kAttempts = 600;  // 60 s of 100 ms waits

class RingingSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_rig.Seed();
        m_rig.Start(kDemo / "corvane.cfg");
        ASSERT_TRUE(m_rig.WaitUntilStarted()) << m_rig.Transcript();
    }

    std::string Table() const { return testing_support::ReadFileText(m_rig.Root() / "varix0.crosspoints"); }
    // Waits until the crosspoint table is the text given.
    bool TableBecomes(const std::string& text) const {
        for (int i = 0; i < kAttempts; ++i) {
            if (Table() == text)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    bool Simnet(const std::string& arguments) {
        return corvane_test::Simnet(m_rig.Ports(), arguments).rfind("ok", 0) == 0;
    }

    CorvaneRig m_rig;
};

TEST_F(RingingSoundTest, TwoLinesRingingAtOnceBothHearTheRingingSoundAndTheQuietTableComesBack) {
    ASSERT_TRUE(TableBecomes(kQuiet)) << Table();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(Simnet("ring --port 0 --bchan 1 --called 201 --calling 5550100"));
        ASSERT_TRUE(Simnet("ring --port 0 --bchan 2 --called 202 --calling 5550101"));
        EXPECT_TRUE(TableBecomes(kBothRinging)) << "both lines hear the ringing sound: " << Table();
        ASSERT_TRUE(Simnet("clear --port 0 --bchan 1"));
        ASSERT_TRUE(Simnet("clear --port 0 --bchan 2"));
        EXPECT_TRUE(TableBecomes(kQuiet)) << "after the calls: " << Table();
    }
    EXPECT_EQ(0, m_rig.Terminate()) << m_rig.Transcript();
}

}  // namespace
