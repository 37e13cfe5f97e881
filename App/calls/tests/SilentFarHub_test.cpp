// A far hub that acknowledges every request and answers none (as a hub does whose objects are
// hung) with fifty lines that the pool update counts and fifty studios waiting to be bound: the
// pool updates ask its lines off the pump, so the pump stays quick through three of them, and a
// live hub's studio is bound beside them as quickly as without them. The pump's slowest delivery
// (less what a busy machine made the pump and the test wait for a processor) and the time the live
// hub's studio took to be bound are printed.
#include "FarStudioFixture.h"

#include "objects/proxies/HPhoneLineProxy.h"
#include "testing/RunQueueWait.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iostream>
#include <string>
#include <thread>

namespace calls_test {
namespace {

constexpr uint32_t kSilentHost = kFarHost + 1;
constexpr int32_t kSilentObjects = 50;
constexpr int32_t kFirstSilentIndex = 100;
// The phone-line request for the line's numbers.
constexpr uint32_t kLineNumbersRequest = 3006;
constexpr auto kMostPumpTime = std::chrono::milliseconds(50);
constexpr auto kMostBindTime = std::chrono::seconds(2);

// The system's time, over the calls fixture's manual clock: the silent hub's requests run out
// of tries as they would on a hub.
class SystemTime final : public platform::Clock {
public:
    uint64_t MonotonicMs() const override { return platform::SystemMonotonicMs(); }
    time_t WallTime() const override { return std::time(nullptr); }
    bool IsManual() const override { return false; }
};

// A line of the silent hub: it answers the numbers it shows ("100"), which its proxy asks once at
// its bind, and nothing else.
class SilentLine final : public CNetObj {
public:
    SilentLine() : CNetObj(OT_PHONE_LINE) {}

    void Dispatch(CMessage& request) override {
        if (request.GetId() != kLineNumbersRequest || request.GetKindByte() != kRudpKindRequest)
            return;
        CMessage reply(16, 16);
        reply.CopyReplyHeader(&request);
        reply.SetInt(MakeTag("NNUM"), 1);
        static_cast<void>(reply.SetString(GetIndexedTag(0), CPhoneNumber("100")));
        static_cast<void>(SendResult(reply));
    }
};

class SilentFarHubTest : public FarStudioFixture {
protected:
    void SetUp() override {
        FarStudioFixture::SetUp();
        m_pPorts = std::make_unique<CServicePortMap>(8100, 4300, test_objects::FreeUdpPort());
        const uint16_t port = test_objects::FreeUdpPort();
        m_pPorts->GetService(OT_PHONE_LINE, nullptr, port);
        m_pPorts->StartServices();
        ASSERT_TRUE(m_pPorts->FindService(port)->IsListening());
        CObjDirWriteLock directory;
        directory->SetAddress(kSilentHost, OT_PHONE_LINE, kLoopback, port);
        // Its studios' requests go to a service that holds no such studio: acknowledged, unanswered.
        directory->SetAddress(kSilentHost, OT_STUDIO, kLoopback, port);
        for (int32_t i = 0; i < kSilentObjects; ++i) {
            HNetObj line(new SilentLine);
            line.GetBody()->Release();
            line.SetIndex(kFirstSilentIndex + i);
            ASSERT_TRUE(directory->RegisterObj(line, 0));
            m_lines.push_back(line);
        }
    }
    void TearDown() override {
        // The asks of the silent hub end (within their tries) before its service goes.
        lineManager->StopFarStudioRequests();
        m_pPorts.reset();
        FarStudioFixture::TearDown();
        m_lines.clear();
    }

    // A proxy of the silent hub's object of the type at the index.
    template <class Handle>
    static Handle SilentProxy(int32_t index) {
        Handle proxy;
        proxy.Create();
        HNetObj(proxy).SetHostId(kSilentHost);
        HNetObj(proxy).SetIndex(index);
        return proxy;
    }
    // How long the pump takes to run what is posted to it now, less what the pump and this thread
    // waited for a processor meanwhile: a busy machine delays both, while a far ask on the pump
    // holds it waiting for the hub.
    std::chrono::steady_clock::duration PumpDelivery() {
        if (m_nPumpThread == 0)
            OnPump([this] { m_nPumpThread = testing_support::CurrentThreadSystemId(); });
        const int self = testing_support::CurrentThreadSystemId();
        const auto waitedBefore = testing_support::RunQueueWait(m_nPumpThread) + testing_support::RunQueueWait(self);
        const auto start = std::chrono::steady_clock::now();
        Drain();
        const auto took = std::chrono::steady_clock::now() - start;
        const auto waited = testing_support::RunQueueWait(m_nPumpThread) + testing_support::RunQueueWait(self) -
                            waitedBefore;
        return std::max(took - waited, std::chrono::steady_clock::duration::zero());
    }

    SystemTime systemTime;
    platform::ScopedClock systemClock{systemTime};

private:
    int m_nPumpThread = 0;
    std::unique_ptr<CServicePortMap> m_pPorts;
    std::vector<HNetObj> m_lines;
};

TEST_F(SilentFarHubTest, ThePumpStaysQuickThroughThreePoolUpdatesAndALiveHubsStudioIsBound) {
    for (int32_t i = 0; i < kSilentObjects; ++i) {
        HPhoneLineProxy line = SilentProxy<HPhoneLineProxy>(kFirstSilentIndex + i);
        lineManager->BindPhoneLine(HPhoneLineBase(HNetObj(line)));
        line.Release();
        HStudioProxy studio = SilentProxy<HStudioProxy>(kFirstSilentIndex + i);
        lineManager->BindStudio(HStudioBase(HNetObj(studio)));
        studio.Release();
    }
    Drain();
    // The lines were bound with their numbers, each a request answered on the pump.
    const auto start = std::chrono::steady_clock::now();
    lineManager->BindStudio(HStudioBase(farProxy));
    auto bound = std::chrono::steady_clock::duration::max();
    auto slowest = std::chrono::steady_clock::duration::zero();
    for (int update = 0; update < 3; ++update) {
        GetApplication()->PhLineEvent(0, MSG_POOL_UPDATE);
        // A pool update's far asks take the tries of two requests a line when they are on the pump.
        for (int probe = 0; probe < 50; ++probe) {
            slowest = std::max(slowest, PumpDelivery());
            size_t awaiting = 0;
            OnPump([&] { awaiting = lineManager->GetFarStudiosAwaitingNumbers(); });
            if (awaiting == static_cast<size_t>(kSilentObjects) && bound == std::chrono::steady_clock::duration::max())
                bound = std::chrono::steady_clock::now() - start;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    const auto ms = [](auto d) {
        return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    const std::string boundMs = bound == std::chrono::steady_clock::duration::max() ? "never" : ms(bound);
    RecordProperty("pump's slowest delivery ms", ms(slowest));
    RecordProperty("live hub's bind ms", boundMs);
    std::cout << "pump's slowest delivery: " << ms(slowest) << " ms; live hub's bind: " << boundMs << " ms\n";
    EXPECT_LT(slowest, kMostPumpTime);
    EXPECT_LT(bound, kMostBindTime) << "the live hub's studio waits for the silent hub";
    size_t awaiting = 0;
    OnPump([&] { awaiting = lineManager->GetFarStudiosAwaitingNumbers(); });
    EXPECT_EQ(awaiting, static_cast<size_t>(kSilentObjects)) << "the silent hub's studios still wait";
}

}  // namespace
}  // namespace calls_test
