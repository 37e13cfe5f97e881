// A call audio that reaches every host and switches nothing: the stand-in for hubs without audio
// devices (test peers, benchmarks), where the ring sound and connections cost nothing.
#pragma once

#include "calls/CallAudio.h"

namespace calls_test {

class SilentCallAudio final : public CCallAudio {
public:
    bool HasLinkToHost(uint32_t) override { return true; }
    void ConnectRingSound(Route64*) override {}
    void Connect(Route64*, Route64*) override {}
    void Disconnect(Route64*) override {}
    bool HasNodeAddress(Route64*) override { return false; }
    void FindRingingSource() override {}
    Route64* GetHybridEndpoint(CHybrid*) override { return nullptr; }
    void StartHybrid(CHybrid*) override {}
};

}  // namespace calls_test
