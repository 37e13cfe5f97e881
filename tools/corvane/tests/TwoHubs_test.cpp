// Two hubs, each in a network namespace of its own and started from its own configuration, find
// each other by advertisement and bind each other's studios and phone lines.
#include "tools/corvane/tests/CorvaneRig.h"

#include "testing/NetworkNamespaces.h"

#include <gtest/gtest.h>

namespace {

using namespace corvane_test;

constexpr int kSubnet = 97;

TEST(TwoHubsTest, EachSeesTheOthersStudiosAndLines) {
    const std::string why = testing_support::NetworkNamespaces::WhyUnavailable();
    if (!why.empty())
        GTEST_SKIP() << why;
    testing_support::NetworkNamespaces namespaces(2, kSubnet);
    ASSERT_TRUE(namespaces.IsReady());
    const HubPorts ports = PickPorts();
    CorvaneRig hubs[2] = {CorvaneRig(ports), CorvaneRig(ports)};
    for (int i = 0; i < 2; ++i) {
        hubs[i].Seed();
        const std::string id = std::to_string(i + 1);
        const std::filesystem::path config = hubs[i].Root() / "hub.cfg";
        WriteFile(config, "H," + id + "\nB,7000\nA,8100\nS,Studio" + id + ",x,1,{S20" + id + "}\nN\n");
        testing_support::ChildSetup setup;
        setup.networkNamespace = namespaces.Name(i);
        hubs[i].Start(config, {"--trace", "48,31,34"}, setup);
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(hubs[i].WaitUntilStarted()) << hubs[i].Transcript();
        EXPECT_TRUE(hubs[i].WaitForAllOf({"CProxyHelperStudio::Bind!", "CProxyHelperPhoneLine::Bind!"}).empty())
            << hubs[i].Transcript();
    }
    for (CorvaneRig& hub : hubs)
        EXPECT_EQ(0, hub.Terminate()) << hub.Transcript();
}

}  // namespace
