// The lines of a request that another hub leaves unanswered: information while that hub may only
// be stalled (it comes back, and nobody has to act), error lines once it has left every request
// unanswered for a while.
#include "foundation/Message.h"
#include "foundation/OutsideInputLine.h"
#include "objects/directory/GlobalObjDirectory.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/UnansweredHosts.h"
#include "objects/directory/tests/TestObjects.h"
#include "objects/net/tests/FreePort.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace {

using test_objects::FakeNetObj;
using test_objects::SilentPort;
using test_objects::TraceCapture;

constexpr uint32_t kOwnHost = 0x0A000001;
constexpr uint32_t kPeer = 0x0A000002;
constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kNetObjModule = trace_modules::kNetObj.number;

class NetObjUnansweredTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetHostIdOfThisHub(kOwnHost);
        CGlobalObjDirectory::GetInstance();
        COutsideInputLine::ForgetAllSources();
        CUnansweredHosts::Instance().Answered(kPeer);
        ASSERT_NE(m_silent.Port(), 0);
        CObjDirWriteLock directory;
        directory->SetAddress(kPeer, OT_STUDIO, kLoopback, m_silent.Port());
    }
    void TearDown() override {
        CUnansweredHosts::Instance().Answered(kPeer);
        CGlobalObjDirectory::DestroyInstance();
        SetHostIdOfThisHub(1);
    }

    // The peer's studio, whose hub takes every datagram and acknowledges none.
    static HNetObj PeerStudio() {
        auto* proxy = new FakeNetObj(OT_STUDIO);
        proxy->SetHostId(kPeer);
        proxy->SetIndex(1);
        HNetObj handle(proxy);
        proxy->Release();
        return handle;
    }
    // The peer is heard again, as its next advertisement tells.
    static void HearPeerAgain() {
        CObjDirWriteLock directory;
        directory->SetHostMostlyDead(kPeer, false);
    }

    SilentPort m_silent;
};

TEST_F(NetObjUnansweredTest, AHostThatMayBeStalledIsInformationAndOneThatStaysUnansweringIsAnError) {
    const struct {
        const char* name;
        bool oneWay;
        const char* failed;
    } requests[] = {{"a request", false, "NetObj: SendRequest failed!"},
                    {"a one-way request", true, "NetObj: SendMsg failed!"}};
    const std::string marked = "NetObj: Mark host A000002 as mostly dead!";
    const HNetObj studio = PeerStudio();
    for (const auto& request : requests) {
        SCOPED_TRACE(request.name);
        COutsideInputLine::ForgetAllSources();
        CUnansweredHosts::Instance().Answered(kPeer);
        HearPeerAgain();
        TraceCapture errors({kTraceErrorModule});
        TraceCapture information({kNetObjModule});
        CMessage message(16, 16);
        CMessage reply(16, 16);
        EXPECT_FALSE(studio.GetBody()->SendRequest(message, request.oneWay ? nullptr : &reply));
        EXPECT_EQ(information.Count(request.failed), 1);
        EXPECT_EQ(information.Count(marked), 1);
        EXPECT_EQ(errors.Count("NetObj:"), 0) << "the first unanswered request of a host that may be stalled";

        // The host is heard again but leaves the next request unanswered too, 15 s after its first.
        COutsideInputLine::ForgetAllSources();
        CUnansweredHosts::Instance().Answered(kPeer);
        static_cast<void>(
            CUnansweredHosts::Instance().Unanswered(kPeer, platform::MonotonicMs() - CUnansweredHosts::kLastingMs));
        HearPeerAgain();
        EXPECT_FALSE(studio.GetBody()->SendRequest(message, request.oneWay ? nullptr : &reply));
        EXPECT_EQ(errors.Count(request.failed), 1);
        EXPECT_EQ(errors.Count(marked), 1);
    }
}

}  // namespace
