// One console's texts cost no other console anything: a console that posts texts as fast as it
// can is slowed to the text rate, and a console that reads normally keeps its connection and has
// its refreshes answered at once. Real consoles over TCP on a real studio with its directors.
#include "directors/ap/APProtocol.h"
#include "directors/ap/APTextRate.h"
#include "directors/ap/tests/APConsole.h"
#include "directors/ap/tests/APStudioFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace ap;
using namespace ap_test;

namespace {

using Clock = std::chrono::steady_clock;

// The flood lasts this long; the rate holds from the first second on, so a longer run proves
// nothing more.
constexpr std::chrono::seconds kFlood{4};

class APTextFloodTest : public APStudioFixture {};

CTaggedRecord Text(const char* text) {
    CTaggedRecord record = Request(REQ_POST_TEXT);
    EXPECT_TRUE(record.SetInt(tag::TTYP, 1));
    EXPECT_TRUE(record.SetInt(tag::LINE, -1));
    EXPECT_TRUE(record.SetString(tag::TEXT, text));
    return record;
}

TEST_F(APTextFloodTest, AFloodingConsoleIsSlowedAndNeverCutsAReadingOne) {
    Console reader(server->GetPort());
    ASSERT_EQ(reader.LogIn(), 1);
    ASSERT_EQ(reader.Join("Studio A"), 5);
    CTaggedRecord attach = Request(REQ_ATTACH_TO_DIRECTOR);
    ASSERT_TRUE(attach.SetString(tag::DNAM, "producer"));
    ASSERT_EQ(reader.Request(attach), 7);
    Console flooder(server->GetPort());
    ASSERT_EQ(flooder.LogIn(), 1);
    ASSERT_EQ(flooder.Join("Studio A"), 5);
    ASSERT_EQ(flooder.Request(Request(REQ_ATTACH_AS_TALENT)), 8);

    // The flooder sends as fast as its connection takes texts, and reads its replies.
    std::thread flood([&flooder] {
        const CTaggedRecord text = Text("caller on line 1: ask about the traffic");
        while (flooder.Send(text)) {
        }
    });
    std::thread drain([&flooder] {
        for (CTaggedRecord record; flooder.Receive(record);) {
        }
    });
    // The reader asks for a refresh now and then and reads whatever comes.
    const Clock::time_point start = Clock::now();
    int texts = 0;
    Clock::duration slowest{};
    while (Clock::now() - start < kFlood) {
        const Clock::time_point asked = Clock::now();
        ASSERT_TRUE(reader.Send(Request(REQ_UPDATE_ALL)));
        for (CTaggedRecord record;;) {
            ASSERT_TRUE(reader.ReceiveWithin(5000, record)) << "the reader was cut off";
            const auto id = static_cast<int32_t>(record.GetId());
            texts += id == MSG_TEXT ? 1 : 0;
            if (id == MSG_REPLY) {
                EXPECT_EQ(record.GetInt(tag::ENUM), 21);
                break;
            }
        }
        slowest = std::max(slowest, Clock::now() - asked);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count() + 1;
    flooder.Stream().Shutdown();
    flood.join();
    drain.join();
    EXPECT_EQ(reader.Request(Request(REQ_ENUMERATE_SHOWS)), 2) << "the reader keeps its connection";
    EXPECT_LT(slowest, std::chrono::seconds(1)) << "each refresh is answered at once";
    // The texts came, no faster than the rate lets them.
    EXPECT_GT(texts, static_cast<int>(CAPTextRate::kBurst) / 2);
    EXPECT_LE(texts, static_cast<int>(CAPTextRate::kBurst + CAPTextRate::kPerSecond * seconds));
}

}  // namespace
