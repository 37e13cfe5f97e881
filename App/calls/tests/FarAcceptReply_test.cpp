// A far studio's accept that this hub carries out after its asker gave up (the request came late
// through the network, or was read just before it counted as late): the asker never acknowledges
// the reply, which is given up after its tries, and the call the studio never learned it was given
// is held for every studio of its number instead of staying connected with no studio owning it.
// The asker here is a socket that reads nothing, as a hub whose request has ended is to its reply.
#include "FarStudioFixture.h"

#include "calls/LineState.h"
#include "objects/directory/ObjectRef.h"
#include "platform/Socket.h"
#include "testing/BoundedWait.h"

#include <string>

namespace calls_test {
namespace {

using Calls = std::vector<std::string>;

constexpr uint32_t kAcceptLineRequest = 1002;

class FarAcceptReplyTest : public FarStudioFixture {
protected:
    void TearDown() override {
        if (m_asker != platform::kInvalidSocket)
            platform::CloseSocket(m_asker);
        FarStudioFixture::TearDown();
    }

    // The far studio's accept of the line, as its hub sends it, with the reply header of a
    // socket that never reads its reply.
    CMessage AcceptFromAskerThatGaveUp(const HPhoneLine& line) {
        // The far studio's proxy is filed under its hub, as a hub files the studios it learns.
        {
            CObjDirWriteLock directory;
            EXPECT_TRUE(directory->RegisterObj(HNetObj(farProxy), kFarHost));
        }
        m_asker = platform::OpenSocket(platform::SocketKind::Datagram);
        const uint16_t port = test_objects::FreeUdpPort();
        EXPECT_EQ(0, platform::BindSocket(m_asker, platform::MakeSockAddrIn(kLoopback, port)));
        CMessage request(16, 16);
        request.SetId(kAcceptLineRequest);
        request.SetInt(MakeTag("ACPT"), 1);
        EXPECT_TRUE(SetObjectRef(request, MakeTag("LINE"), HPhoneLineBase(line)));
        // The far hub names its own studio with its own host id.
        const uint32_t studio[] = {kFarHost, OT_STUDIO, static_cast<uint32_t>(kFarStudioIndex)};
        EXPECT_TRUE(request.SetDwordArray(MakeTag("STU"), 3, studio));
        request.SetReplyHeader(kLoopback, port, 1, 0x5eed);
        return request;
    }

private:
    platform::SocketHandle m_asker = platform::kInvalidSocket;
};

TEST_F(FarAcceptReplyTest, AnAcceptWhoseReplyIsNeverAcknowledgedLeavesTheCallHeldForEveryStudio) {
    FakeNetLine* net = nullptr;
    const HPhoneLine line = AddLine({"100"}, net);
    RecordingStudio* local = AddStudio({{"100"}});
    BindFarStudio();
    PoolUpdate();
    far->SetAnswer(0, false);
    OnPump([&] { local->answers = {0}; });
    Ring(line, net, "100");
    ASSERT_TRUE(WaitOnPump([&] { return !net->ops.empty(); })) << "the call is offered";
    EXPECT_EQ(far->WaitForCalls(1), Calls({"ring -1"}));

    CMessage request = AcceptFromAskerThatGaveUp(line);
    lineManager->Dispatch(request);
    ASSERT_TRUE(WaitOnPump([&] { return PhoneLineOf(line)->GetStudio().IsValid(); })) << "the accept is carried out";
    OnPump([&] {
        EXPECT_EQ(net->ops, Calls({"accept 2", "accept 1"}));
        EXPECT_EQ(local->calls.back(), "state 0x0E20") << "used elsewhere";
    });
    // The reply's tries run out by the test's clock, which moves on until they are spent.
    ASSERT_TRUE(testing_support::BecomesTrue([&] {
        clock.Advance(100);
        bool held = false;
        OnPump([&] { held = PhoneLineOf(line)->IsOnHold(); });
        return held;
    }));
    OnPump([&] {
        EXPECT_FALSE(PhoneLineOf(line)->GetStudio().IsValid()) << "no studio holds the call alone";
        EXPECT_EQ(local->calls.back(), "state 0x0402") << "held for every studio";
        EXPECT_EQ(net->ops, Calls({"accept 2", "accept 1"})) << "the caller stays connected";
        EXPECT_EQ(audio.Count("ring"), 2) << "the caller hears the ringing sound again";
    });
    EXPECT_EQ(far->WaitForCalls(2), Calls({"ring -1", "state 0x0402"})) << "the far studio may take it again";
    // The studio that pressed takes the held call.
    OnPump([&] {
        const HStudioBase pressing = PhoneLineOf(line)->GetStudio();
        EXPECT_FALSE(pressing.IsValid());
        EXPECT_TRUE(lineManager->RequestAcceptLine(true, HPhoneLineBase(line), HStudioBase(farProxy)));
        EXPECT_FALSE(PhoneLineOf(line)->IsOnHold());
        EXPECT_EQ(PhoneLineOf(line)->GetStudio(), HStudioBase(farProxy));
    });
}

}  // namespace
}  // namespace calls_test
