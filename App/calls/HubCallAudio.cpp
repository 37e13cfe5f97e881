// CHubCallAudio: the audio system wrappers behind call handling's audio.
#include "calls/HubCallAudio.h"

#include "HubAudio/AudioSysThread.h"
#include "HubAudio/Hybrid.h"
#include "HubAudio/Route64.h"
#include "calls/PumpThread.h"
#include "objects/directory/HostIdentity.h"

bool CHubCallAudio::HasLinkToHost(uint32_t hostId) {
    CHECK_ON_PUMP();
    // Host 0 and this hub's own id are always reached; only other hubs are asked of the audio
    // system.
    return hostId == 0 || hostId == GetHostId() || AudioSysHasLinkToHost(hostId);
}

void CHubCallAudio::ConnectRingSound(Route64* endpoint) {
    CHECK_ON_PUMP();
    // A null endpoint is ignored, here and in the calls below.
    if (endpoint != nullptr)
        AudioSysConnectRingSound(endpoint);
}

void CHubCallAudio::Connect(Route64* endpoint, Route64* source) {
    CHECK_ON_PUMP();
    if (endpoint != nullptr && source != nullptr)
        AudioSysConnect(endpoint, source);
}

void CHubCallAudio::Disconnect(Route64* endpoint) {
    CHECK_ON_PUMP();
    if (endpoint != nullptr)
        AudioSysDisconnect(endpoint);
}

bool CHubCallAudio::HasNodeAddress(Route64* endpoint) {
    // True only for a non-null endpoint whose node address is set.
    return endpoint != nullptr && endpoint->GetNodeAddress().IsSet();
}

void CHubCallAudio::FindRingingSource() {
    CHECK_ON_PUMP();
    AudioSysFindRingingSource();
}

// The hybrid is itself a Route64, so it is its own endpoint; a null hybrid gives a null endpoint.
Route64* CHubCallAudio::GetHybridEndpoint(CHybrid* hybrid) { return hybrid; }

void CHubCallAudio::StartHybrid(CHybrid* hybrid) {
    CHECK_ON_PUMP();
    if (hybrid != nullptr)
        hybrid->Start();
}
