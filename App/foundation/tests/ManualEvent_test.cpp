// Tests of the manual-reset event wrapper.
#include "foundation/ManualEvent.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(ManualEventTest, StaysSetForEveryWaiterUntilReset) {
    CManualEvent event(false);
    EXPECT_EQ(event.Wait(0), platform::kWaitTimeout);
    std::thread setter([&] { EXPECT_TRUE(event.Set()); });
    // Blocks until the setter thread signals; the event stays set afterwards, as the zero-timeout
    // wait after the join shows.
    EXPECT_EQ(event.Wait(), platform::kWaitObject0);
    setter.join();
    EXPECT_EQ(event.Wait(0), platform::kWaitObject0);
    EXPECT_TRUE(event.Reset());
    EXPECT_EQ(event.Wait(0), platform::kWaitTimeout);
    // An event constructed as set answers at once, with no Set call.
    EXPECT_EQ(CManualEvent(true).Wait(0), platform::kWaitObject0);
}

}  // namespace
