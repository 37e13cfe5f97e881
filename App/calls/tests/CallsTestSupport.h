// Fakes for the call-handling tests: a network line the test drives, an audio system that
// records what it is asked, a studio that records the line manager's calls, a trace capture,
// and a fixture that runs the application pump and the line manager and can run code on the
// pump's thread.
#pragma once

#include "calls/Application.h"
#include "calls/CallAudio.h"
#include "calls/LineManager.h"
#include "calls/NetLineLink.h"
#include "calls/PhoneLine.h"
#include "objects/directory/GlobalObjDirectory.h"
#include "objects/interfaces/StudioBase.h"
#include "objects/interfaces/tests/IdleStudio.h"
#include "platform/Clock.h"
#include "testing/TraceCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace calls_test {

// A network line whose state and numbers the test sets; each operation is recorded as "seize",
// "accept 2", "disconnect", "busyout 1" and answers the result the test chose.
class FakeNetLine : public CNetLineLink {
public:
    int32_t GetLineState() const override { return state; }
    const char* GetStateName() const override { return "fake"; }
    bool IsIncoming() const override { return incoming; }
    bool IsEnabled() const override { return true; }
    const char* GetCalledNumber() const override { return called.c_str(); }
    const char* GetCallingNumber() const override { return calling.c_str(); }
    // The real endpoint the test gives, or a token that only the fake audio takes.
    Route64* GetRoute() override { return route != nullptr ? route : reinterpret_cast<Route64*>(this); }
    int32_t GetBoard() const override { return 0; }
    int32_t GetPort() const override { return 0; }
    int32_t GetChannel() const override { return channel; }
    int32_t Seize(const char* ani) override {
        ops.push_back(std::string("seize ") + (ani != nullptr ? ani : ""));
        if (result == 0)
            state = net_line_state::kSeized;
        return result;
    }
    int32_t Accept(int32_t mode) override {
        ops.push_back("accept " + std::to_string(mode));
        if (result == 0 && mode == kAcceptAnswer)
            state = net_line_state::kConnected;
        if (result == 0 && mode == kAcceptRefuse)
            state = net_line_state::kIdle;
        return result;
    }
    int32_t Disconnect() override {
        ops.push_back("disconnect");
        state = net_line_state::kIdle;
        return 0;
    }
    int32_t BusyOut(bool on) override {
        ops.push_back(std::string("busyout ") + (on ? "1" : "0"));
        return 0;
    }
    int32_t DialDigit(char digit) override {
        ops.push_back(std::string("dial ") + digit);
        return 0;
    }

    int32_t state = net_line_state::kIdle;
    bool incoming = false;
    std::string called;
    std::string calling;
    int32_t channel = 0;
    int32_t result = 0;
    std::vector<std::string> ops;
    Route64* route = nullptr;
};

// Records "ring", "connect a-b", "disconnect", "findringing", "start" and answers whether a host
// is reachable from hostsLinked (this hub always is).
class FakeCallAudio : public CCallAudio {
public:
    bool HasLinkToHost(uint32_t hostId) override { return hostId == 0 || linkToOtherHosts; }
    void ConnectRingSound(Route64* endpoint) override { Log("ring", endpoint); }
    void Connect(Route64* endpoint, Route64* source) override {
        Log("connect", endpoint);
        Log("to", source);
    }
    void Disconnect(Route64* endpoint) override { Log("disconnect", endpoint); }
    bool HasNodeAddress(Route64* endpoint) override { return endpoint != nullptr; }
    void FindRingingSource() override { Log("findringing", nullptr); }
    Route64* GetHybridEndpoint(CHybrid* hybrid) override { return reinterpret_cast<Route64*>(hybrid); }
    void StartHybrid(CHybrid* hybrid) override { Log("start", reinterpret_cast<Route64*>(hybrid)); }

    std::vector<std::pair<std::string, Route64*>> Take() {
        std::lock_guard hold(m_mutex);
        return std::exchange(m_calls, {});
    }
    int Count(const std::string& call) {
        std::lock_guard hold(m_mutex);
        int count = 0;
        for (const auto& entry : m_calls)
            count += entry.first == call ? 1 : 0;
        return count;
    }

    bool linkToOtherHosts = true;

private:
    void Log(const char* call, Route64* endpoint) {
        std::lock_guard hold(m_mutex);
        m_calls.emplace_back(call, endpoint);
    }
    std::mutex m_mutex;
    std::vector<std::pair<std::string, Route64*>> m_calls;
};

// A studio that shows the numbers given, answers each ring with the next of its answers (-1
// when it has none left, or the line's dictated position when dictated is set) and records the
// line manager's calls as "ring 3" (the line's position when asked), "drop", "state 0x0E20",
// "avail 2/1".
class RecordingStudio : public test_objects::IdleStudio {
public:
    struct Number {
        std::string plain;
        bool cannotMakeBusy = false;
    };

    explicit RecordingStudio(std::vector<Number> numbers) : m_numbers(std::move(numbers)) {}

    const char* GetClassName() const override { return "RecordingStudio"; }

    int32_t LMRingLine(HPhoneLineBase line) override {
        const int32_t position = line.GetPosition();
        calls.push_back("ring " + std::to_string(position));
        if (position >= 0)
            return acceptDictated ? position : -1;
        if (answers.empty())
            return -1;
        const int32_t answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    void LMDropLine(HPhoneLineBase) override { calls.push_back("drop"); }
    void LMAudioReady(HPhoneLineBase) override { calls.push_back("audioready"); }
    void LMAudioClear(HPhoneLineBase) override { calls.push_back("audioclear"); }
    void LMConnectLine(HPhoneLineBase) override { calls.push_back("connect"); }
    void LMUpdateLineState(HPhoneLineBase, uint16_t state) override {
        char text[16];
        std::snprintf(text, sizeof text, "state 0x%04X", state);
        calls.push_back(text);
    }
    void LMNotifyAvailableLineChange(const CPhoneNumber& number, int32_t available, int32_t used) override {
        const CRefString plain = number.GetPlain();
        calls.push_back("avail " + std::string(plain) + " " + std::to_string(available) + "/" + std::to_string(used));
    }
    CRefString GetName() override { return CRefString("recording"); }
    int32_t GetPhoneNumberCount() override { return static_cast<int32_t>(m_numbers.size()); }
    bool GetPhoneNumber(int32_t index, CPhoneNumber& number, bool* hotline) override {
        if (index < 0 || index >= GetPhoneNumberCount())
            return false;
        number.AssignPlain(m_numbers[index].plain.c_str());
        if (hotline != nullptr)
            *hotline = m_numbers[index].cannotMakeBusy;
        return true;
    }
    bool CheckPassword(const char*) override { return true; }

    // Only touched on the pump thread while the test waits.
    std::vector<int32_t> answers;
    bool acceptDictated = true;
    std::vector<std::string> calls;

private:
    std::vector<Number> m_numbers;
};

using testing_support::TraceCapture;

// Runs a function on the pump's thread when dispatched.
class FunctionTarget : public CMsgTarget {
public:
    bool Dispatch(CAppMsg* message) override {
        static_cast<void>(message);
        m_function();
        m_done.set_value();
        return true;
    }
    std::function<void()> m_function;
    std::promise<void> m_done;
};

// The application pump and the line manager, with the fake audio installed and a fake clock.
class CallsFixture : public ::testing::Test {
protected:
    static constexpr std::chrono::seconds kWaitBound{20};

    void SetUp() override {
        CGlobalObjDirectory::GetInstance();
        SetCallAudio(&audio);
        CreateApplication();
        lineManager = CreateLineManager();
    }
    void TearDown() override {
        // The line manager holds its studios until they unbind.
        for (const HStudioBase& studio : m_studios)
            lineManager->UnbindStudio(studio);
        Drain();
        DestroyApplication();
        DestroyLineManager();
        SetCallAudio(nullptr);
        CGlobalObjDirectory::DestroyInstance();
    }

    // Runs the function on the pump after everything posted before it; fails the test when the
    // pump does not get to it within the bound.
    void OnPump(std::function<void()> function) {
        FunctionTarget target;
        target.m_function = std::move(function);
        std::future<void> done = target.m_done.get_future();
        CAppMsg message(0);
        message.Set(0, &target);
        GetApplication()->Post(&message);
        ASSERT_EQ(done.wait_for(kWaitBound), std::future_status::ready) << "the pump did not run the function";
    }
    void Drain() {
        OnPump([] {});
    }
    // Asks on the pump until the condition holds, bounded; false when it never did.
    bool WaitOnPump(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
        for (;;) {
            bool met = false;
            OnPump([&] { met = condition(); });
            if (met || std::chrono::steady_clock::now() > deadline)
                return met;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // A local phone line over a fake network line, answering the numbers given, bound to the
    // line manager.
    HPhoneLine AddLine(std::initializer_list<const char*> numbers, FakeNetLine*& netLine) {
        auto owned = std::make_unique<FakeNetLine>();
        netLine = owned.get();
        netLine->channel = static_cast<int32_t>(m_lines.size());
        HPhoneLine line(new CPhoneLine(false));
        line.GetBody()->Release();
        CPhoneLine* body = PhoneLineOf(line);
        body->AdoptNetLine(std::move(owned));
        for (const char* number : numbers)
            body->AddDirectoryNumber(CPhoneNumber(number));
        m_lines.push_back(line);
        lineManager->BindPhoneLine(HPhoneLineBase(line));
        return line;
    }
    // A recording studio bound to the line manager.
    RecordingStudio* AddStudio(std::vector<RecordingStudio::Number> numbers) {
        auto* studio = new RecordingStudio(std::move(numbers));
        HStudioBase handle(static_cast<CStudioBase*>(studio));
        studio->Release();
        m_studios.push_back(handle);
        lineManager->BindStudio(handle);
        return studio;
    }
    // Lets the pump run what is posted now and what that posts in turn (a line-manager event
    // that becomes a studio message).
    void Settle() {
        Drain();
        Drain();
    }
    // Runs the pool update and waits for it.
    void PoolUpdate() {
        GetApplication()->PhLineEvent(0, MSG_POOL_UPDATE);
        Drain();
    }
    // A ring on the line for the number, as the line-state callback reports it; the fake line
    // changes on the pump, which alone reads it.
    void Ring(const HPhoneLine& line, FakeNetLine* netLine, const char* number) {
        OnPump([&] {
            netLine->state = net_line_state::kInRinging;
            netLine->incoming = true;
            netLine->called = number;
            PhoneLineOf(line)->PostPhLineEvent(MSG_RING_LINE);
        });
        Drain();
    }
    // Sets the fake line's state on the pump.
    void SetState(FakeNetLine* netLine, int32_t state) {
        OnPump([&] { netLine->state = state; });
    }

    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    FakeCallAudio audio;
    CLineManager* lineManager = nullptr;

private:
    std::vector<HPhoneLine> m_lines;
    std::vector<HStudioBase> m_studios;
};

}  // namespace calls_test
