// Shared pieces of the line and port tests: a recording line-event callback
// and a board port for lines built over a simulated board's channel.
#pragma once

#include "NetAccess/IsdnPort.h"
#include "NetAccess/LineTimerService.h"
#include "NetAccess/NetIsdnApi.h"
#include "NetAccess/NetLine.h"

#include <memory>
#include <mutex>
#include <vector>

namespace netaccess_test {

// Records every line event while it is installed.
class EventRecorder : public CLineEventSink {
public:
    EventRecorder() { SetLineEventSink(this); }
    ~EventRecorder() { SetLineEventSink(nullptr); }

    void PHFmessage_send(const NetLineEvent& event) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }
    std::vector<NetLineEvent> Take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_events, {});
    }

private:
    std::mutex m_mutex;
    std::vector<NetLineEvent> m_events;
};

// A network line whose operations do nothing; a test sets its state.
class IdleNetLine : public CNetLine {
public:
    IdleNetLine() = default;
    explicit IdleNetLine(std::int32_t state) { StoreState(state); }

    std::int32_t call(const char*, const char*) override { return 0; }
    std::int32_t seize(const char*) override { return 0; }
    std::int32_t dial(char) override { return 0; }
    std::int32_t accept(std::int32_t) override { return 0; }
    std::int32_t disconnect() override { return 0; }
    std::int32_t busyout(std::uint8_t) override { return 0; }
    std::int32_t suspend() override { return 0; }
    std::int32_t prepare(const char*) override { return 0; }
    void Put(std::int32_t state) { StoreState(state); }
};

// A port whose command writer is a channel of simulated board 0.
class TestPort : public CIsdnPort {
public:
    explicit TestPort(std::uint32_t circuitType, std::int32_t portIndex = 0)
        : m_api(0, circuitType, 2, 0, static_cast<std::uint32_t>(portIndex), portIndex, 0),
          m_circuitType(circuitType) {}
    // Tests derive from it and own it by a pointer to this class.
    virtual ~TestPort() = default;

    CNetIsdnApi* GetApi() override { return &m_api; }
    std::uint32_t GetCircuitType() const override { return m_circuitType; }
    void LockPort() override { m_lock.lock(); }
    void UnlockPort() override { m_lock.unlock(); }
    CLineTimerService* GetLineTimers() override { return &m_timers; }
    std::uint32_t GetBoardIndex() const override { return 0; }
    std::uint32_t GetPortNumber() const override { return 0; }

    void SetCircuitType(std::uint32_t circuitType) { m_circuitType = circuitType; }
    CLineTimerService& Timers() { return m_timers; }

private:
    CNetIsdnApi m_api;
    std::uint32_t m_circuitType;
    std::recursive_mutex m_lock;
    CLineTimerService m_timers;
};

}  // namespace netaccess_test
