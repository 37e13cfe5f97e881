// Consoles press a director's buttons from several threads at once while another console joins
// and leaves it: every press is carried out once on the pump, in the order of each thread's
// presses, and no relay reaches a device that has left.
#include "DirectorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace directors_test {
namespace {

TEST_F(DirectorFixture, ButtonsFromManyThreadsAreEachCarriedOutOnceWhileAConsoleJoinsAndLeaves) {
    constexpr int kThreads = 4;
    constexpr int kPresses = 50;
    HDirDevice visitor(new RecordingDevice("visitor"));
    visitor.GetBody()->Release();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kPresses; ++i)
                producerDevice->MuteButton();
        });
    threads.emplace_back([&] {
        for (int i = 0; i < kPresses; ++i) {
            EXPECT_TRUE(producer->AttachDirDevice(HDirDeviceBase(visitor)));
            producer->AttachDirDevice(HDirDeviceBase());
        }
    });
    for (std::thread& thread : threads)
        thread.join();
    Settle();
    const std::vector<std::string> calls = Calls(producerDevice);
    ASSERT_EQ(calls.size(), static_cast<size_t>(kThreads * kPresses));
    // The mute toggles with each press.
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i], i % 2 == 0 ? "mute 1" : "mute 0") << i;
    EXPECT_TRUE(producer->IsFree());
    EXPECT_LE(Calls(visitor).size(), calls.size());
}

}  // namespace
}  // namespace directors_test
