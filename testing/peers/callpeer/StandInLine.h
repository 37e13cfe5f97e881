// CCallHub::StandInLine: the network line under each phone line of a lines hub, whose far end the
// commands play.
#pragma once

#include "testing/peers/callpeer/CallHub.h"

#include "calls/NetLineLink.h"

#include <atomic>
#include <string>

// A network line that takes every operation at once, as the far end of a simulated network.
class CCallHub::StandInLine final : public CNetLineLink {
public:
    int32_t GetLineState() const override { return state.load(); }
    const char* GetStateName() const override { return "stand-in"; }
    bool IsIncoming() const override { return incoming; }
    bool IsEnabled() const override { return true; }
    const char* GetCalledNumber() const override { return called.c_str(); }
    const char* GetCallingNumber() const override { return "5550100"; }
    Route64* GetRoute() override { return route; }
    int32_t GetBoard() const override { return 0; }
    int32_t GetPort() const override { return 0; }
    int32_t GetChannel() const override { return 0; }
    int32_t Seize(const char*) override {
        incoming = false;
        state = net_line_state::kSeized;
        return 0;
    }
    int32_t Accept(int32_t mode) override {
        if (mode == kAcceptAnswer)
            state = net_line_state::kConnected;
        if (mode == kAcceptRefuse)
            state = net_line_state::kIdle;
        return 0;
    }
    int32_t Disconnect() override {
        state = net_line_state::kIdle;
        return 0;
    }
    int32_t BusyOut(bool) override { return 0; }
    int32_t DialDigit(char) override { return 0; }

    std::atomic<int32_t> state{net_line_state::kIdle};
    // The line's audio endpoint when the hub runs its audio layer.
    Route64* route = nullptr;
    bool incoming = false;
    std::string called;
};
