// The ring offer path of call handling: 8 ports of 30 lines ring at once; each line event is
// posted to the application pump, the line manager judges the call and offers it to a stand-in
// studio, which takes a position, and the line answers the network with alerting. Measured per
// burst of 240 rings (the goal: all handled within 50 ms) with the post-to-alerting latency of
// each ring (p50, p99) and rings per second, beside the floor of the same pump handing 240 empty
// messages to a target.
#include "calls/Application.h"
#include "calls/CallAudio.h"
#include "calls/LineManager.h"
#include "calls/NetLineLink.h"
#include "calls/PhoneLine.h"
#include "calls/tests/SilentCallAudio.h"
#include "objects/directory/GlobalObjDirectory.h"
#include "objects/interfaces/tests/IdleStudio.h"
#include "platform/Event.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPorts = 8;
constexpr int kLinesPerPort = 30;
constexpr int kRings = kPorts * kLinesPerPort;

// Collects the moments at which the lines answered with alerting, and wakes the runner when the
// burst is complete.
class AlertLog {
public:
    void Expect(int count) {
        m_answered = 0;
        m_expected = count;
    }
    void Answered(int index) {
        m_alerted[index] = Clock::now();
        if (++m_answered == m_expected)
            done.Set();
    }
    Clock::time_point m_posted[kRings];
    Clock::time_point m_alerted[kRings];
    platform::Event done{platform::EventReset::kAuto, false};

private:
    std::atomic<int> m_answered{0};
    int m_expected = 0;
};

// A network line that rings for its port's number and notes when it sends alerting.
class BenchLine : public CNetLineLink {
public:
    BenchLine(AlertLog* log, int index, std::string number)
        : m_pLog(log), m_index(index), m_number(std::move(number)) {}
    int32_t GetLineState() const override { return state; }
    const char* GetStateName() const override { return "bench"; }
    bool IsIncoming() const override { return true; }
    bool IsEnabled() const override { return true; }
    const char* GetCalledNumber() const override { return m_number.c_str(); }
    const char* GetCallingNumber() const override { return "5550000"; }
    Route64* GetRoute() override { return nullptr; }
    int32_t GetBoard() const override { return 0; }
    int32_t GetPort() const override { return m_index / kLinesPerPort; }
    int32_t GetChannel() const override { return m_index % kLinesPerPort; }
    int32_t Seize(const char*) override { return 2; }
    int32_t Accept(int32_t mode) override {
        if (mode == kAcceptAlert)
            m_pLog->Answered(m_index);
        return 0;
    }
    int32_t Disconnect() override { return 0; }
    int32_t BusyOut(bool) override { return 0; }
    int32_t DialDigit(char) override { return 0; }

    std::atomic<int32_t> state{net_line_state::kIdle};

private:
    AlertLog* m_pLog;
    int m_index;
    std::string m_number;
};

// A studio that shows every port's number and takes each call at position 0.
class StandInStudio : public test_objects::IdleStudio {
public:
    int32_t LMRingLine(HPhoneLineBase) override { return 0; }
    CRefString GetName() override { return CRefString("stand-in"); }
    int32_t GetPhoneNumberCount() override { return kPorts; }
    bool GetPhoneNumber(int32_t index, CPhoneNumber& number, bool* hotline) override {
        number = CPhoneNumber(std::to_string(7000 + index).c_str());
        if (hotline != nullptr)
            *hotline = false;
        return index >= 0 && index < kPorts;
    }
    bool CheckPassword(const char*) override { return true; }
};

// Waits until the pump has run everything posted so far.
class Barrier : public CMsgTarget {
public:
    bool Dispatch(CAppMsg*) override {
        reached.Set();
        return true;
    }
    void Pass(CApplication& application) {
        CAppMsg message(0);
        message.Set(0, this);
        application.Post(&message);
        reached.Wait(platform::kInfinite);
    }
    platform::Event reached{platform::EventReset::kAuto, false};
};

// The hub's call handling with the 240 lines bound and counted, and the stand-in studio bound.
class RingRig {
public:
    RingRig() {
        CGlobalObjDirectory::GetInstance();
        SetCallAudio(&m_audio);
        m_pApplication = CreateApplication();
        m_pLineManager = CreateLineManager();
        for (int i = 0; i < kRings; ++i) {
            auto line = std::make_unique<BenchLine>(&log, i, std::to_string(7000 + i / kLinesPerPort));
            m_netLines.push_back(line.get());
            HPhoneLine phoneLine(new CPhoneLine(false));
            phoneLine.GetBody()->Release();
            PhoneLineOf(phoneLine)->AdoptNetLine(std::move(line));
            PhoneLineOf(phoneLine)->AddDirectoryNumber(CPhoneNumber(std::to_string(7000 + i / kLinesPerPort).c_str()));
            m_pLineManager->BindPhoneLine(HPhoneLineBase(phoneLine));
            m_lines.push_back(phoneLine);
        }
        auto* studio = new StandInStudio();
        m_studio = HStudioBase(static_cast<CStudioBase*>(studio));
        studio->Release();
        m_pLineManager->BindStudio(m_studio);
        m_pApplication->PhLineEvent(0, MSG_POOL_UPDATE);
        m_barrier.Pass(*m_pApplication);
    }
    ~RingRig() {
        m_barrier.Pass(*m_pApplication);
        DestroyApplication();
        DestroyLineManager();
        m_lines.clear();
        m_studio.Release();
        SetCallAudio(nullptr);
        CGlobalObjDirectory::DestroyInstance();
    }

    // Every port's driver thread reports its 30 lines ringing; returns when all have alerted.
    void RingAll() {
        log.Expect(kRings);
        for (BenchLine* line : m_netLines)
            line->state = net_line_state::kInRinging;
        std::vector<std::thread> drivers;
        for (int port = 0; port < kPorts; ++port) {
            drivers.emplace_back([this, port] {
                for (int i = port * kLinesPerPort; i < (port + 1) * kLinesPerPort; ++i) {
                    log.m_posted[i] = Clock::now();
                    PhoneLineOf(m_lines[i])->PostPhLineEvent(MSG_RING_LINE);
                }
            });
        }
        for (std::thread& driver : drivers)
            driver.join();
        log.done.Wait(platform::kInfinite);
        for (BenchLine* line : m_netLines)
            line->state = net_line_state::kIdle;
    }

    AlertLog log;

private:
    calls_test::SilentCallAudio m_audio;
    CApplication* m_pApplication = nullptr;
    CLineManager* m_pLineManager = nullptr;
    std::vector<BenchLine*> m_netLines;
    std::vector<HPhoneLine> m_lines;
    HStudioBase m_studio;
    Barrier m_barrier;
};

void ReportLatencies(benchmark::State& state, std::vector<double>& latenciesUs, double burstMsWorst,
                     double burstMsTotal, int64_t bursts) {
    std::sort(latenciesUs.begin(), latenciesUs.end());
    state.counters["p50_us"] = latenciesUs[latenciesUs.size() / 2];
    state.counters["p99_us"] = latenciesUs[latenciesUs.size() * 99 / 100];
    state.counters["burst_ms_worst"] = burstMsWorst;
    state.counters["rings_per_s"] = benchmark::Counter(static_cast<double>(bursts * kRings) / (burstMsTotal / 1000.0));
}

void BM_RingOfferBurst(benchmark::State& state) {
    RingRig rig;
    std::vector<double> latenciesUs;
    double worst = 0;
    double total = 0;
    int64_t bursts = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        rig.RingAll();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        worst = std::max(worst, ms);
        total += ms;
        ++bursts;
        for (int i = 0; i < kRings; ++i)
            latenciesUs.push_back(
                std::chrono::duration<double, std::micro>(rig.log.m_alerted[i] - rig.log.m_posted[i]).count());
    }
    ReportLatencies(state, latenciesUs, worst, total, bursts);
}
BENCHMARK(BM_RingOfferBurst)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same pump and 8 posting threads, 240 empty messages handed to a target.
class FloorTarget : public CMsgTarget {
public:
    bool Dispatch(CAppMsg* message) override {
        const int index = message->GetId();
        alerted[index] = Clock::now();
        if (++count == kRings)
            done.Set();
        return true;
    }
    std::atomic<int> count{0};
    Clock::time_point posted[kRings];
    Clock::time_point alerted[kRings];
    platform::Event done{platform::EventReset::kAuto, false};
};

void BM_PumpHandOffFloor(benchmark::State& state) {
    CApplication* application = CreateApplication();
    FloorTarget target;
    std::vector<CAppMsg> messages(kRings, CAppMsg(0));
    std::vector<double> latenciesUs;
    double worst = 0;
    double total = 0;
    int64_t bursts = 0;
    for (auto _ : state) {
        target.count = 0;
        const auto start = Clock::now();
        std::vector<std::thread> drivers;
        for (int port = 0; port < kPorts; ++port) {
            drivers.emplace_back([&, port] {
                for (int i = port * kLinesPerPort; i < (port + 1) * kLinesPerPort; ++i) {
                    messages[i].Set(i, &target);
                    target.posted[i] = Clock::now();
                    application->Post(&messages[i]);
                }
            });
        }
        for (std::thread& driver : drivers)
            driver.join();
        target.done.Wait(platform::kInfinite);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        worst = std::max(worst, ms);
        total += ms;
        ++bursts;
        for (int i = 0; i < kRings; ++i)
            latenciesUs.push_back(
                std::chrono::duration<double, std::micro>(target.alerted[i] - target.posted[i]).count());
    }
    DestroyApplication();
    ReportLatencies(state, latenciesUs, worst, total, bursts);
}
BENCHMARK(BM_PumpHandOffFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
