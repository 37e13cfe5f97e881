// The hub program's maintenance console option: off unless asked for, and
// when asked for, listening on the port the settings give until the hub ends.
#include "tools/corvane/tests/CorvaneRig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace corvane_test;

TEST(MaintenanceOptionTest, TheConsoleRunsOnItsSettingsPortOnlyWhenAskedFor) {
    const uint16_t port = FreePorts(1);
    ASSERT_NE(0, port);
    // The same free port is used by both runs: the run without the option must leave it bindable,
    // and the run with it must hold it.
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "asked for" : "not asked for");
        CorvaneRig rig;
        rig.Seed();
        // The port is written with regtool straight into the hub's registry file before the hub
        // starts, so the hub reads it at start-up.
        const std::string set = kBin + "/regtool --registry " + (rig.Root() / "registry.db").string() +
                                " set 'HKLM\\SOFTWARE\\Orvik Systems\\Tovra\\Telnet' MaintenancePort dword " +
                                std::to_string(port) + " > /dev/null";
        ASSERT_EQ(0, std::system(set.c_str()));
        rig.Start(kDemo / "corvane.cfg",
                  asked ? std::vector<std::string>{"--maintenance-console"} : std::vector<std::string>{});
        ASSERT_TRUE(rig.WaitUntilStarted()) << rig.Transcript();
        if (asked) {
            EXPECT_FALSE(rig.WaitFor("Maintenance console started on port " + std::to_string(port)).empty())
                << rig.Transcript();
            // A failed bind shows that the console's listener holds the port.
            EXPECT_FALSE(CanBind(port, SOCK_STREAM));
        } else {
            EXPECT_TRUE(CanBind(port, SOCK_STREAM));
        }
        EXPECT_EQ(0, rig.Terminate()) << rig.Transcript();
        // Checked in both runs, so neither run may report that the console failed to start.
        EXPECT_FALSE(rig.Saw("Unable to start the maintenance console")) << rig.Transcript();
    }
}

}  // namespace
