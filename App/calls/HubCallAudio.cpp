// CHubCallAudio: the audio system wrappers behind call handling's audio.
#include "calls/HubCallAudio.h"

#include "HubAudio/AudioSysThread.h"
#include "HubAudio/Hybrid.h"
#include "HubAudio/Route64.h"
#include "objects/directory/HostIdentity.h"

bool CHubCallAudio::HasLinkToHost(uint32_t hostId) {
    return hostId == 0 || hostId == GetHostId() || AudioSysHasLinkToHost(hostId);
}

void CHubCallAudio::ConnectRingSound(Route64* endpoint) {
    if (endpoint != nullptr)
        AudioSysConnectRingSound(endpoint);
}

void CHubCallAudio::Connect(Route64* endpoint, Route64* source) {
    if (endpoint != nullptr && source != nullptr)
        AudioSysConnect(endpoint, source);
}

void CHubCallAudio::Disconnect(Route64* endpoint) {
    if (endpoint != nullptr)
        AudioSysDisconnect(endpoint);
}

bool CHubCallAudio::HasNodeAddress(Route64* endpoint) {
    return endpoint != nullptr && endpoint->GetNodeAddress().IsSet();
}

void CHubCallAudio::FindRingingSource() { AudioSysFindRingingSource(); }

Route64* CHubCallAudio::GetHybridEndpoint(CHybrid* hybrid) { return hybrid; }

void CHubCallAudio::StartHybrid(CHybrid* hybrid) {
    if (hybrid != nullptr)
        hybrid->Start();
}
