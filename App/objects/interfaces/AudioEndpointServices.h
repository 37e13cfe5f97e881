// CAudioEndpointServices: what the object layer needs of the audio switching layer's endpoints
// (Route64), which it knows only by pointer. The audio switching layer installs its services at
// start-up; until then no proxy has an audio endpoint.
//
// Threading: the services are installed once, before any proxy is made, and stay installed for
// the rest of the process; any thread may read them.
#pragma once

#include "objects/interfaces/NodeAddress.h"

#include <cstdint>

class Route64;

class CAudioEndpointServices {
public:
    // A new endpoint in endpoint mode 1 (a plain endpoint), for the proxy of a remote line or
    // device; null when none can be made.
    virtual Route64* CreateProxyEndpoint() = 0;
    // Deletes an endpoint made by CreateProxyEndpoint.
    virtual void DeleteEndpoint(Route64* endpoint) = 0;
    virtual NodeAddress GetNodeAddress(const Route64& endpoint) = 0;
    virtual void SetNodeAddress(Route64& endpoint, const NodeAddress& address) = 0;
    virtual void SetPcm(Route64& endpoint, int32_t pcm) = 0;
    // Releases both links of the endpoint.
    virtual void Disconnect(Route64& endpoint) = 0;

protected:
    ~CAudioEndpointServices() = default;
};

void SetAudioEndpointServices(CAudioEndpointServices* services);
// The installed services, or null.
CAudioEndpointServices* GetAudioEndpointServices();
