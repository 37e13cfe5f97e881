// The application pump: events for the line manager before it exists, the exit message, the
// thread it stands for, and the call-handling link that the object layer's proxy helpers use.
#include "CallsTestSupport.h"

#include "calls/ApplicationCall.h"
#include "calls/HubLineManagerGroup.h"
#include "calls/PumpThread.h"
#include "objects/interfaces/CallHandlingLink.h"

namespace calls_test {
namespace {

// Destruction runs in reverse of creation: application, then line manager, then the object
// directory that SetUp made.
class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override { CGlobalObjDirectory::GetInstance(); }
    void TearDown() override {
        DestroyApplication();
        DestroyLineManager();
        CGlobalObjDirectory::DestroyInstance();
    }
};

// With no line manager, a ring is dropped without any trace. A bind fails one assertion. Neither
// leaves a message queued.
TEST_F(ApplicationTest, LineEventsWithoutALineManagerAreDroppedAndBindsAssert) {
    TraceCapture trace({7});
    CApplication* application = CreateApplication();
    HPhoneLine line(new CPhoneLine(false));
    // Release drops the creation reference, so the handle holds the line.
    line.GetBody()->Release();
    application->PhLineEvent(line, MSG_RING_LINE);
    EXPECT_EQ(trace.Count("Assert failed!"), 0);
    EXPECT_EQ(trace.Count("CApp::PhLineEvent"), 0) << "a ring before the line manager leaves no trace";
    application->PhLineEvent(HPhoneLineBase(line), MSG_BIND_PHONE_LINE);
    EXPECT_EQ(trace.Count("Assert failed!"), 1);
    EXPECT_EQ(application->GetQueuedCount(), 0u);
}

TEST_F(ApplicationTest, ExitMessageStopsThePumpWithItsLineAsExitCode) {
    CApplication* application = CreateApplication();
    // A line-7 button press is queued before the exit message, so the exit code 42 must come from
    // the exit message's own value.
    application->LineBtn(application, 7, 0);
    application->PostExit(42);
    application->Join();
    EXPECT_EQ(application->GetExitCode(), 42u);
}

TEST_F(ApplicationTest, OnlyThePumpsThreadIsTheApplicationThreadAndOnlyWhileItsLoopRuns) {
    EXPECT_FALSE(ApplicationThread().IsCurrentThread());
    CApplication* application = CreateApplication();
    bool onPump = false;
    // RunOnApplication answers false when the pump did not run the function, so onPump is checked
    // only after a confirmed run.
    ASSERT_TRUE(RunOnApplication([&] { onPump = ApplicationThread().IsCurrentThread(); }));
    EXPECT_TRUE(onPump);
    EXPECT_FALSE(ApplicationThread().IsCurrentThread());
    application->StopAndWait();
    // The loop has ended: a test may now stand in for the pump.
    const CThreadRole::CHold standIn(ApplicationThread());
    EXPECT_TRUE(ApplicationThread().IsCurrentThread());
}

// Each link is scoped, so no access object outlives the state it was taken in.
TEST_F(ApplicationTest, LinkReachesTheLineManagerAndItsGroupOnlyWhileTheyExist) {
    {
        CCallHandlingAccess link;
        EXPECT_FALSE(link) << "no application, no link";
    }
    CreateApplication();
    {
        CCallHandlingAccess link;
        ASSERT_TRUE(link);
        EXPECT_FALSE(link->HasLineManager());
        EXPECT_EQ(link->GetLineManagerGroup(), nullptr);
    }
    CreateLineManager();
    // The link must hand back the very group the line manager exposes.
    CHubLineManagerGroup* group = TakeLineManagerGroup();
    {
        CCallHandlingAccess link;
        EXPECT_TRUE(link->HasLineManager());
        EXPECT_EQ(link->GetLineManagerGroup(), group);
    }
    // The group is released before the application goes. After that, a fresh link is false again.
    ReleaseLineManagerGroup();
    DestroyApplication();
    CCallHandlingAccess link;
    EXPECT_FALSE(link);
}

}  // namespace
}  // namespace calls_test
