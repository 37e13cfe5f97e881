// CHubCallAudio: call handling's audio over the hub's audio system: every connection change is
// posted to the "AudioSysThread" pump, the link query asks the remote connection manager there.
// It holds nothing of its own; its owner (the hub's start-up) installs it with SetCallAudio and
// takes it out before it goes.
#pragma once

#include "calls/CallAudio.h"

class CHubCallAudio final : public CCallAudio {
public:
    // This hub is always reached; another hub when a Quorral link leads to it.
    bool HasLinkToHost(uint32_t hostId) override;
    void ConnectRingSound(Route64* endpoint) override;
    void Connect(Route64* endpoint, Route64* source) override;
    void Disconnect(Route64* endpoint) override;
    bool HasNodeAddress(Route64* endpoint) override;
    void FindRingingSource() override;
    Route64* GetHybridEndpoint(CHybrid* hybrid) override;
    void StartHybrid(CHybrid* hybrid) override;
};
