// CHostDiscovery: what the service-port registry creates, starts and stops besides the object
// services: the advertisement receiver and sender and the configuration service, which tell
// other hubs about this one and learn about them.
#pragma once

#include <cstdint>

// What a service does with a request from a hub it does not know yet.
enum class UnknownSender {
    // Its advertisements came from the request's address and its configuration is being fetched:
    // the request waits aside, in a place that requests of hubs not heard cannot take.
    BeingLearned,
    // It has not been heard yet and may still advertise (a hub that knew this hub's previous run
    // asks it before it has heard of this one): the request waits aside, in the place that such
    // hubs share.
    MayAdvertise,
    // The request is refused now.
    Refuse,
};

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
    // A service has a request from a hub it does not know: that hub is learned (its configuration
    // fetched) by the discovery's own threads when its advertisements came from the address; the
    // caller never waits for it. BeingLearned while its configuration is being fetched;
    // MayAdvertise for a hub not heard yet; Refuse for a hub that advertised from another
    // address, or whose learning failed within its advertisement interval (it is not learned
    // again before then). Any service thread may call it, also while Stop runs.
    virtual UnknownSender LearnHost(uint32_t /*hostId*/, uint32_t /*address*/) { return UnknownSender::Refuse; }
    // A number that changes whenever LearnHost may answer otherwise for a hub it answered
    // MayAdvertise or BeingLearned: a hub was heard anew or forgotten, or its learning ended. A
    // service looks again at the requests of hubs not heard only when it has changed (or their
    // wait has run out); a discovery that never answers MayAdvertise may keep it 0. Any thread.
    [[nodiscard]] virtual uint32_t GetChangeCount() const { return 0; }
};
