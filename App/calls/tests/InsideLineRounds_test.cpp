// Inside lines asked for by another hub over loopback R/UDP, as a far studio asks: request 1001
// with "INSD" set seizes one, request 1006 drops it, and the dropped line goes back to the inside
// line pool, so that any number of rounds leaves the count of live phone lines as it was.
#include "CallsTestSupport.h"

#include "calls/NetLineAdapter.h"
#include "calls/PhoneLineCallback.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/ProxyRequest.h"
#include "objects/net/tests/FreePort.h"
#include "objects/proxies/HLineManagerProxy.h"
#include "objects/proxies/LineManagerProxy.h"
#include "objects/services/ServicePortMap.h"

namespace calls_test {
namespace {

constexpr uint32_t kOwnHub = 0x0C000001;
// The id under which this hub's line manager is asked, as another hub's proxy of it would be.
constexpr uint32_t kAskedHub = 0x0C000002;
constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kDropLineRequest = 1006;
constexpr int kRounds = 100;

int32_t LivePhoneLines() {
    int32_t count = 0;
    CRefCount::LockObjectList();
    for (CRefCount* object = CRefCount::GetFirstObject(); object != nullptr; object = CRefCount::GetNextObject(object))
        count += object->IsKindOf("CPhoneLine") ? 1 : 0;
    CRefCount::UnlockObjectList();
    return count;
}

class InsideLineRoundsTest : public CallsFixture {
protected:
    void SetUp() override {
        CallsFixture::SetUp();
        SetHostIdOfThisHub(kOwnHub);
        SetLineEventSink(&m_lineCallback);
        SetInsideNetLineFactory(&MakeInsideSimLine);
        m_pPorts = std::make_unique<CServicePortMap>(8100, 4300, test_objects::FreeUdpPort());
        const uint16_t port = test_objects::FreeUdpPort();
        m_pPorts->GetService(OT_LINE_MANAGER, nullptr, port);
        m_pPorts->StartServices();
        m_studio = HStudioBase(static_cast<CStudioBase*>(AddStudio({{"100"}})));
        CObjDirWriteLock directory;
        ASSERT_TRUE(directory->RegisterObj(HNetObj(static_cast<CNetObj*>(lineManager)), 0));
        ASSERT_TRUE(directory->RegisterObj(HNetObj(m_studio), 0));
        directory->SetAddress(kAskedHub, OT_LINE_MANAGER, kLoopback, port);
        m_proxy.Create();
        HNetObj(m_proxy).SetHostId(kAskedHub);
        HNetObj(m_proxy).SetIndex(lineManager->GetIndex());
    }
    void TearDown() override {
        Drain();
        m_pPorts.reset();
        m_proxy.Release();
        m_studio.Release();
        SetInsideNetLineFactory(nullptr);
        SetLineEventSink(nullptr);
        CallsFixture::TearDown();
        SetHostIdOfThisHub(1);
    }

    CLineManagerProxy& Proxy() { return *static_cast<CLineManagerProxy*>(m_proxy.GetBody()); }
    bool HasProxy() const { return m_proxy.IsValid(); }

    HStudioBase m_studio;

private:
    CPhoneLineCallback m_lineCallback;
    std::unique_ptr<CServicePortMap> m_pPorts;
    HLineManagerProxy m_proxy;
};

TEST_F(InsideLineRoundsTest, AHundredSeizeAndDropRoundsLeaveTheLivePhoneLinesAsTheyWere) {
    ASSERT_TRUE(HasProxy());
    const CNetObj* first = nullptr;
    int32_t afterFirst = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        HPhoneLineBase line = Proxy().RequestSeizeLine(CPhoneNumber("100"), m_studio, true, 0);
        ASSERT_TRUE(line.IsValid());
        if (first == nullptr)
            first = line.GetBody();
        EXPECT_EQ(line.GetBody(), first) << "the pooled line is used again";
        CProxyRequest drop(kDropLineRequest);
        drop.AddRef("LINE", line);
        const CNetObj* body = line.GetBody();
        line.Release();
        ASSERT_TRUE(drop.Send(Proxy()));
        // Dropped, unregistered and let go by all but its pool (a pooled line keeps one reference).
        ASSERT_TRUE(WaitOnPump([body] { return !body->HasIndex() && body->GetRefCount() == 1; }));
        if (round == 0)
            afterFirst = LivePhoneLines();
    }
    EXPECT_EQ(LivePhoneLines(), afterFirst) << "no round leaves a phone line behind";
}

}  // namespace
}  // namespace calls_test
