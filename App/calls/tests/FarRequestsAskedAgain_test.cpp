// A far studio's accept or seize that this hub carries out after its asker gave up (the request
// came late through the network, or the pump was slow to it): the studio showed "Accept failed" or
// "Seize failed", and its producer presses again. This hub's state is the truth: the press again
// is answered as the first was (the call, or the line, is the studio's already) and changes
// nothing, and the first reply's tries running out unacknowledged undo nothing either, since an
// asker that took a reply whose acknowledgements were lost is silent too. The asker that gave up
// is a socket that reads nothing, as a hub whose request has ended is to its reply.
#include "FarStudioFixture.h"

#include "calls/LineState.h"
#include "objects/directory/ObjectRef.h"
#include "objects/rudp/RudpReplySender.h"
#include "platform/Socket.h"
#include "testing/BoundedWait.h"

#include <string>

namespace calls_test {
namespace {

using Calls = std::vector<std::string>;

// What the studio was told of calls, without the free-line counts a pool update may bring.
Calls ToldOfCalls(const RecordingStudio& studio) {
    Calls told;
    for (const std::string& call : studio.calls) {
        if (!call.starts_with("avail "))
            told.push_back(call);
    }
    return told;
}

constexpr uint32_t kSeizeLineRequest = 1001;
constexpr uint32_t kAcceptLineRequest = 1002;
constexpr int32_t kPosition = 2;

class FarRequestsAskedAgainTest : public FarStudioFixture {
protected:
    void TearDown() override {
        if (m_asker != platform::kInvalidSocket)
            platform::CloseSocket(m_asker);
        FarStudioFixture::TearDown();
    }

    // A request of the far studio, as its hub sends it, with the reply header of a socket that
    // never reads its reply.
    CMessage FromAskerThatGaveUp(uint32_t id) {
        // The far studio's proxy is filed under its hub, as a hub files the studios it learns.
        {
            CObjDirWriteLock directory;
            EXPECT_TRUE(directory->RegisterObj(HNetObj(farProxy), kFarHost));
        }
        m_asker = platform::OpenSocket(platform::SocketKind::Datagram);
        const uint16_t port = test_objects::FreeUdpPort();
        EXPECT_EQ(0, platform::BindSocket(m_asker, platform::MakeSockAddrIn(kLoopback, port)));
        CMessage request(16, 16);
        request.SetId(id);
        // The far hub names its own studio with its own host id.
        const uint32_t studio[] = {kFarHost, OT_STUDIO, static_cast<uint32_t>(kFarStudioIndex)};
        EXPECT_TRUE(request.SetDwordArray(MakeTag("STU"), 3, studio));
        request.SetReplyHeader(kLoopback, port, 1, 0x5eed);
        return request;
    }
    CMessage AcceptFromAskerThatGaveUp(const HPhoneLine& line) {
        CMessage request = FromAskerThatGaveUp(kAcceptLineRequest);
        request.SetInt(MakeTag("ACPT"), 1);
        EXPECT_TRUE(SetObjectRef(request, MakeTag("LINE"), HPhoneLineBase(line)));
        return request;
    }
    CMessage SeizeFromAskerThatGaveUp() {
        CMessage request = FromAskerThatGaveUp(kSeizeLineRequest);
        EXPECT_TRUE(request.SetString(MakeTag("PNUM"), CPhoneNumber("100")));
        request.SetInt(MakeTag("INSD"), 0);
        request.SetInt(MakeTag("POS_"), kPosition);
        return request;
    }

    // Moves the test's clock on until the reply sender has given a reply up (its tries ran out,
    // unacknowledged); false when it never did.
    bool ReplyGivenUp() {
        CRudpReplySender* sender = RudpGetReplySender();
        if (sender == nullptr)
            return false;
        const uint64_t before = sender->GetCounts().abandoned;
        return testing_support::BecomesTrue([&] {
            clock.Advance(100);
            return sender->GetCounts().abandoned > before;
        });
    }

private:
    platform::SocketHandle m_asker = platform::kInvalidSocket;
};

TEST_F(FarRequestsAskedAgainTest, AnAcceptPressedAgainAfterTheFirstWasCarriedOutLateIsTheStudiosCallUnchanged) {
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
    // The caller is connected: the network's word of it goes to the studio that owns the call,
    // whose hub shows the call there as its own.
    OnPump([&] { PhoneLineOf(line)->PostPhLineEvent(MSG_CONNECT_LINE); });
    EXPECT_EQ(far->WaitForCalls(2), Calls({"ring -1", "connect"}));

    // The press again, before the first reply's tries have run out.
    const Calls heardByLocal = {"ring 0", "state 0x0E20"};
    OnPump([&] {
        EXPECT_TRUE(lineManager->RequestAcceptLine(true, HPhoneLineBase(line), HStudioBase(farProxy)));
        EXPECT_EQ(PhoneLineOf(line)->GetStudio(), HStudioBase(farProxy));
        EXPECT_FALSE(PhoneLineOf(line)->IsOnHold());
        EXPECT_EQ(net->ops, Calls({"accept 2", "accept 1"})) << "answered once";
        EXPECT_EQ(ToldOfCalls(*local), heardByLocal) << "told once that the call is used elsewhere";
    });
    ASSERT_TRUE(ReplyGivenUp());
    Settle();
    OnPump([&] {
        EXPECT_EQ(PhoneLineOf(line)->GetStudio(), HStudioBase(farProxy)) << "the call stays the studio's";
        EXPECT_FALSE(PhoneLineOf(line)->IsOnHold());
        EXPECT_EQ(net->ops, Calls({"accept 2", "accept 1"}));
        EXPECT_EQ(ToldOfCalls(*local), heardByLocal);
    });
    EXPECT_EQ(audio.Count("ring"), 1) << "the caller never hears the ringing sound again";
    EXPECT_EQ(far->CallCount(), 2u) << "the far studio is told nothing that takes the call from it";
}

TEST_F(FarRequestsAskedAgainTest, ASeizeAskedAgainByTheStudioThatHoldsTheLineIsAnsweredWithThatLine) {
    FakeNetLine* firstNet = nullptr;
    FakeNetLine* secondNet = nullptr;
    const HPhoneLine first = AddLine({"100"}, firstNet);
    AddLine({"100"}, secondNet);
    RecordingStudio* local = AddStudio({{"100"}});
    BindFarStudio();
    PoolUpdate();

    CMessage request = SeizeFromAskerThatGaveUp();
    lineManager->Dispatch(request);
    ASSERT_TRUE(WaitOnPump([&] { return PhoneLineOf(first)->GetStudio().IsValid(); })) << "the seize is carried out";
    OnPump([&] {
        EXPECT_EQ(local->calls.back(), "state 0x0E20") << "used elsewhere";
        const HPhoneLineBase again = lineManager->RequestSeizeLine(CPhoneNumber("100"), HStudioBase(farProxy), false,
                                                                   kPosition);
        EXPECT_EQ(again, HPhoneLineBase(first)) << "the line the studio holds";
        EXPECT_EQ(firstNet->ops, Calls({"seize 100"})) << "seized once";
        EXPECT_TRUE(secondNet->ops.empty()) << "no second line taken";
        // Another position of the studio is another call: it takes the next free line.
        const HPhoneLineBase other = lineManager->RequestSeizeLine(CPhoneNumber("100"), HStudioBase(farProxy), false,
                                                                   kPosition + 1);
        EXPECT_NE(other, HPhoneLineBase(first));
        EXPECT_EQ(secondNet->ops, Calls({"seize 100"}));
    });
    ASSERT_TRUE(ReplyGivenUp());
    Settle();
    OnPump([&] {
        EXPECT_EQ(PhoneLineOf(first)->GetStudio(), HStudioBase(farProxy)) << "the line stays the studio's";
        EXPECT_EQ(firstNet->ops, Calls({"seize 100"})) << "never hung up";
    });
}

}  // namespace
}  // namespace calls_test
