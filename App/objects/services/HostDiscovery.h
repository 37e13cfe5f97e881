// CHostDiscovery: what the service-port registry creates, starts and stops besides the object
// services: the advertisement receiver and sender and the configuration service, which tell
// other hubs about this one and learn about them.
#pragma once

#include <cstdint>

// Threading: the registry calls these on the thread that creates, starts and destroys it.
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
};
