// CHostDiscovery: what the service-port registry creates, starts and stops besides the object
// services: the advertisement receiver and sender and the configuration service, which tell
// other hubs about this one and learn about them.
#pragma once

#include <cstdint>

// Threading: the registry calls Create, Start and Stop on the thread that creates, starts and
// destroys it.
class CHostDiscovery {
public:
    virtual ~CHostDiscovery() = default;

    // Creates the configuration service on its port and the advertisement receiver and sender on
    // the advertisement port with the interval, and starts the receiver.
    virtual void Create(uint16_t advertisePort, uint32_t intervalMs, uint16_t configServicePort) = 0;
    // Starts the configuration service, then the sender, and enables advertising; called once the
    // object services run.
    virtual void Start() = 0;
    // Stops and joins every thread it runs; called before the services and the directory go.
    virtual void Stop() = 0;
    // A service has a request from a hub it does not know: that hub is learned now (its
    // configuration fetched) when its advertisements came from the address. True when that
    // learning has ended within a short bound, so that the request is judged again and answered;
    // false at once for a hub that did not advertise from the address. Any service thread may
    // call it, also while Stop runs.
    virtual bool LearnHost(uint32_t /*hostId*/, uint32_t /*address*/) { return false; }
};
