// The maintenance console's trace dispatcher: texts reach the broadcast in
// order on the pump's thread, an error is marked and ended for a terminal,
// and a text longer than a trace message is cut, never overrun.
#include "TelnetServer/maintenance/TelnetDispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::mutex g_lock;
std::string g_received;  // guarded by g_lock

void Record(const char* text, std::size_t length) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_received.append(text, length);
}

// Waits (at most ten seconds) until the broadcast has received the text.
bool Received(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(g_lock);
            if (g_received == text)
                return true;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(TelnetDispatcherTest, TextsAndErrorsReachTheBroadcastInOrder) {
    g_received.clear();
    CTelnetDispatcher dispatcher(&Record);
    dispatcher.Start();
    dispatcher.SendText("one ", 4);
    dispatcher.SendText("", 0);
    dispatcher.FatalErr("board %d lost", 1);
    dispatcher.SendText(std::string(300, 'x').c_str(), 300);
    EXPECT_TRUE(Received("one ===>OOPS: ERRORboard 1 lost\r" + std::string(CTraceTextMsg::kTextSize, 'x')));
    EXPECT_EQ(0u, dispatcher.DroppedTexts());
}

}  // namespace
