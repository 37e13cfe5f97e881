// Binds of another hub's objects that its hub does not answer yet (it has not learned this hub
// and drops the requests) are asked again every second until they succeed, and never once the
// object has left the directory.
#include "ProxyTestSupport.h"

#include "foundation/Trace.h"
#include "foundation/TraceModules.h"
#include "objects/directory/IndexedTag.h"
#include "objects/interfaces/LineManagerGroup.h"
#include "objects/interfaces/PhoneNumber.h"
#include "objects/interfaces/StudioRequests.h"
#include "objects/interfaces/tests/CallHandlingFakes.h"
#include "objects/proxies/ProxyHelperLM.h"
#include "objects/proxies/ProxyHelperStudio.h"
#include "testing/RunQueueWait.h"
#include "testing/TraceCapture.h"

namespace proxy_test {
namespace {

constexpr uint32_t kNumbersPageRequest = 1000;

// The numbers the group was given, as plain text.
class RecordingGroup : public CLineManagerGroup {
public:
    void MapLineManager(const CPhoneNumber& number, HLineManagerBase) override {
        std::lock_guard hold(m_mutex);
        m_numbers.emplace_back(static_cast<const char*>(number.GetPlain()));
    }
    void UnmapLineManager(HLineManagerBase) override {}
    std::vector<std::string> Numbers() {
        std::lock_guard hold(m_mutex);
        return m_numbers;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_numbers;
};

// One page of the far line manager's numbers: "555" and nothing after it.
CMessage NumbersPage() {
    CMessage page(16, 16);
    CPhoneNumber number("555");
    EXPECT_TRUE(page.SetString(GetIndexedTag(0), number));
    page.SetInt(MakeTag("NNUM"), 1);
    page.SetInt(MakeTag("STIX"), 0);
    return page;
}

class BindRetryTest : public FarHubTest {
protected:
    void SetUp() override {
        FarHubTest::SetUp();
        m_application.SetGroup(&m_group);
        m_application.SetLineManager(&m_lineManagerHere);
    }
    void TearDown() override {
        UnregisterProxy(OT_LINE_MANAGER);
        UnregisterProxy(OT_STUDIO);
        FarHubTest::TearDown();
    }

    // The directory's own proxy of the far object of the type, as an advertisement makes it.
    static HNetObj RegisterProxy(uint32_t type) {
        CObjDirWriteLock directory;
        return directory->CreateProxy(kFarHost, type, kFarIndex, false);
    }
    static void UnregisterProxy(uint32_t type) {
        CObjDirWriteLock directory;
        static_cast<void>(directory->UnregisterObjAt(kFarHost, type, kFarIndex));
    }

    // Delivers what the application pump would run until the check holds, bounded.
    bool DeliverUntil(const std::function<bool()>& check) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            m_application.DeliverBinds();
            if (check())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    test_objects::CallLog m_log;
    test_objects::FakeLineManager m_lineManagerHere{&m_log};
    RecordingGroup m_group;
    test_objects::RecordingCallHandling m_application;
};

// Its hub does not answer twice: the failure is said once, and that it cleared once it answers.
TEST_F(BindRetryTest, AFarLineManagerIsMappedOnceItsHubAnswers) {
    CProxyHelperLM helper;
    testing_support::TraceCapture trace({kTraceErrorModule, trace_modules::kLineManagerProxy.number});
    Far(OT_LINE_MANAGER).SetReply(kNumbersPageRequest, NumbersPage());
    Far(OT_LINE_MANAGER).SetSilent(true);
    const HNetObj far = RegisterProxy(OT_LINE_MANAGER);
    ASSERT_TRUE(far.IsValid());
    helper.Bind(far);
    m_application.DeliverBinds();
    EXPECT_TRUE(m_group.Numbers().empty());
    EXPECT_EQ(helper.GetWaitingBindCount(), 1u);

    ASSERT_TRUE(Far(OT_LINE_MANAGER).WaitForServed(2)) << "the bind is asked at once, and again";
    Far(OT_LINE_MANAGER).SetSilent(false);
    ASSERT_TRUE(DeliverUntil([&] { return !m_group.Numbers().empty(); })) << "the bind was never asked again";
    EXPECT_EQ(m_group.Numbers(), std::vector<std::string>{"555"});
    EXPECT_EQ(helper.GetWaitingBindCount(), 0u);
    EXPECT_EQ(Far(OT_LINE_MANAGER).Count(kNumbersPageRequest), 3);
    EXPECT_EQ(trace.Count("CLineManagerProxy::Bind(LMG): SendRequest failed!"), 2);
    EXPECT_EQ(trace.Count("CLineManagerProxy::Bind(LMG): SendRequest failed! (cleared after 2 times)"), 1);
}

// A far studio's numbers are the line manager's to ask (once, off the pump): the helper hands the
// studio to it at once and asks its hub nothing.
TEST_F(BindRetryTest, AFarStudioIsHandedToTheLineManagerWithoutAskingItsHub) {
    CProxyHelperStudio helper;
    const HNetObj far = RegisterProxy(OT_STUDIO);
    ASSERT_TRUE(far.IsValid());
    helper.Bind(far);
    m_application.DeliverBinds();
    EXPECT_FALSE(m_log.Take().empty()) << "the studio is bound";
    EXPECT_EQ(helper.GetWaitingBindCount(), 0u);
    EXPECT_EQ(Far(OT_STUDIO).Count(kNumbersRequest), 0);
}

TEST_F(BindRetryTest, AnObjectThatLeftTheDirectoryIsNotAskedAgain) {
    CProxyHelperLM helper;
    Far(OT_LINE_MANAGER).SetSilent(true);
    const HNetObj far = RegisterProxy(OT_LINE_MANAGER);
    helper.Bind(far);
    m_application.DeliverBinds();
    ASSERT_EQ(helper.GetWaitingBindCount(), 1u);
    ASSERT_TRUE(Far(OT_LINE_MANAGER).WaitForServed(1));
    UnregisterProxy(OT_LINE_MANAGER);
    Far(OT_LINE_MANAGER).SetSilent(false);
    // Two periods: the retry is posted and dropped, and nothing waits any more.
    EXPECT_TRUE(DeliverUntil([&] { return helper.GetWaitingBindCount() == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * CBindRetry::kPeriodMs));
    m_application.DeliverBinds();
    EXPECT_EQ(Far(OT_LINE_MANAGER).Count(kNumbersPageRequest), 1);
    EXPECT_TRUE(m_group.Numbers().empty());
}

// A far hub that acknowledges every request and answers none (as a service does for an object it
// does not hold) with fifty line managers: their binds are asked off the pump, so the pump stays
// quick for as long as they wait, and they keep waiting.
TEST_F(BindRetryTest, FarObjectsThatNeverAnswerCostThePumpNothing) {
    constexpr int kObjects = 50;
    constexpr auto kMostPumpTime = std::chrono::milliseconds(50);
    CProxyHelperLM helper;
    testing_support::TraceCapture trace({trace_modules::kProxyHelperBindDispatcher.number});
    std::vector<HNetObj> objects;
    {
        CObjDirWriteLock directory;
        for (int i = 1; i <= kObjects; ++i)
            objects.push_back(directory->CreateProxy(kFarHost, OT_LINE_MANAGER, kFarIndex + i, false));
    }
    for (const HNetObj& object : objects)
        helper.Bind(object);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(3 * CBindRetry::kPeriodMs);
    // Each delivery's time, less what this thread waited for a processor meanwhile: a busy
    // machine delays it, a far ask on it would hold it waiting for the hub.
    const int self = testing_support::CurrentThreadSystemId();
    auto slowest = std::chrono::steady_clock::duration::zero();
    while (std::chrono::steady_clock::now() < deadline) {
        const auto waitedBefore = testing_support::RunQueueWait(self);
        const auto start = std::chrono::steady_clock::now();
        m_application.DeliverBinds();
        const auto took = std::chrono::steady_clock::now() - start;
        slowest = std::max(slowest, took - (testing_support::RunQueueWait(self) - waitedBefore));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LT(slowest, kMostPumpTime);
    EXPECT_EQ(helper.GetWaitingBindCount(), static_cast<size_t>(kObjects));
    EXPECT_TRUE(m_group.Numbers().empty()) << "no line manager is mapped without its numbers";
    EXPECT_GE(trace.Count("CBindRetry: bind of"), 2) << "asked at once and again";
    CObjDirWriteLock directory;
    for (int i = 1; i <= kObjects; ++i)
        static_cast<void>(directory->UnregisterObjAt(kFarHost, OT_LINE_MANAGER, kFarIndex + i));
}

}  // namespace
}  // namespace proxy_test
