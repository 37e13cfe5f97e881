// The object layer's view of Route64: making, addressing and dropping proxy endpoints.
#include "HubAudio/AudioEndpoints.h"

#include "HubAudio/AudioSysThread.h"
#include "HubAudio/Route64.h"
#include "objects/interfaces/AudioEndpointServices.h"

namespace {

// Implements the object layer's endpoint services over Route64. Proxy endpoints are made in plain
// mode, and address and PCM calls go straight to the endpoint on the caller's thread. Deleting and
// disconnecting go through AudioSysCall to the audio system thread. InstallAudioEndpointServices
// registers one function-local static instance, so repeated calls hand over the same object.
class RouteServices final : public CAudioEndpointServices {
public:
    Route64* CreateProxyEndpoint() override { return new Route64(EndpointMode::kPlain); }
    void DeleteEndpoint(Route64* endpoint) override {
        AudioSysCall([endpoint] { delete endpoint; });
    }
    NodeAddress GetNodeAddress(const Route64& endpoint) override { return endpoint.GetNodeAddress(); }
    void SetNodeAddress(Route64& endpoint, const NodeAddress& address) override { endpoint.SetNodeAddress(address); }
    void SetPcm(Route64& endpoint, int32_t pcm) override { endpoint.SetPcm(pcm); }
    void Disconnect(Route64& endpoint) override {
        AudioSysCall([&endpoint] { endpoint.Disconnect(); });
    }
};

}  // namespace

void InstallAudioEndpointServices() {
    static RouteServices services;
    SetAudioEndpointServices(&services);
}
