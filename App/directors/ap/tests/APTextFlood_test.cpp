// One console's texts cost no other console anything: a console that posts texts as fast as it
// can is slowed to the text rate, and a console that reads normally keeps its connection and has
// its refreshes answered at once. Real consoles over TCP on a real studio with its directors; the
// hub's clock is the test's, so that thirty seconds of flood take a few.
#include "directors/ap/APProtocol.h"
#include "directors/ap/APTextRate.h"
#include "directors/ap/tests/APConsole.h"
#include "directors/ap/tests/APStudioFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace ap;
using namespace ap_test;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFloodSeconds = 30;

CTaggedRecord Text(const char* text) {
    CTaggedRecord record = Request(REQ_POST_TEXT);
    EXPECT_TRUE(record.SetInt(tag::TTYP, 1));
    EXPECT_TRUE(record.SetInt(tag::LINE, -1));
    EXPECT_TRUE(record.SetString(tag::TEXT, text));
    return record;
}

// A console joined to the studio's producer director that reads what comes and counts the texts.
class Reader {
public:
    explicit Reader(uint16_t port) : m_console(port) {
        EXPECT_EQ(m_console.LogIn(), 1);
        EXPECT_EQ(m_console.Join("Studio A"), 5);
        CTaggedRecord attach = Request(REQ_ATTACH_TO_DIRECTOR);
        EXPECT_TRUE(attach.SetString(tag::DNAM, "producer"));
        EXPECT_EQ(m_console.Request(attach), 7);
    }
    // Asks for a refresh and reads up to its answer; false when the connection was cut.
    bool Refresh() {
        const Clock::time_point asked = Clock::now();
        if (!m_console.Send(Request(REQ_UPDATE_ALL)))
            return false;
        for (CTaggedRecord record; m_console.ReceiveWithin(5000, record);) {
            const auto id = static_cast<int32_t>(record.GetId());
            m_nTexts += id == MSG_TEXT ? 1 : 0;
            if (id != MSG_REPLY)
                continue;
            EXPECT_EQ(record.GetInt(tag::ENUM), 21);
            slowest = std::max(slowest, Clock::now() - asked);
            return true;
        }
        return false;
    }
    // Refreshes until the texts read reach the count; false when cut off or when they do not
    // come within ten seconds.
    bool ReadTexts(int count) {
        const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
        while (m_nTexts < count && Clock::now() < end) {
            if (!Refresh())
                return false;
        }
        return m_nTexts >= count;
    }
    int Texts() const { return m_nTexts; }
    Console& Connection() { return m_console; }

    Clock::duration slowest{};

private:
    Console m_console;
    int m_nTexts = 0;
};

class APTextFloodTest : public APStudioFixture {};

TEST_F(APTextFloodTest, AFloodingConsoleIsSlowedToTheTextRateAndNeverCutsAReadingOne) {
    Reader reader(server->GetPort());
    Console flooder(server->GetPort());
    ASSERT_EQ(flooder.LogIn(), 1);
    ASSERT_EQ(flooder.Join("Studio A"), 5);
    ASSERT_EQ(flooder.Request(Request(REQ_ATTACH_AS_TALENT)), 8);
    // The flooder sends texts as fast as its connection takes them, and reads its replies.
    std::thread flood([&flooder] {
        const CTaggedRecord text = Text("caller on line 1: ask about the traffic");
        while (flooder.Send(text)) {
        }
    });
    std::thread drain([&flooder] {
        for (CTaggedRecord record; flooder.Receive(record);) {
        }
    });
    // The burst goes at once; then each second of the clock lets the rate's texts through, and
    // while the clock stands still no text more.
    const int burst = static_cast<int>(CAPTextRate::kBurst);
    const int perSecond = static_cast<int>(CAPTextRate::kPerSecond);
    for (int second = 0; second <= kFloodSeconds; ++second) {
        SCOPED_TRACE(testing::Message() << "second " << second);
        const int expected = burst + perSecond * second;
        ASSERT_TRUE(reader.ReadTexts(expected)) << "texts read: " << reader.Texts();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(reader.Refresh()) << "the reader was cut off";
        ASSERT_EQ(reader.Texts(), expected);
        clock.Advance(1000);
    }
    flooder.Stream().Shutdown();
    flood.join();
    drain.join();
    EXPECT_EQ(reader.Connection().Request(Request(REQ_ENUMERATE_SHOWS)), 2) << "the reader keeps its connection";
    EXPECT_LT(reader.slowest, std::chrono::seconds(1)) << "each refresh is answered at once";
}

}  // namespace
