// CHubDiscovery: how this hub finds the other hubs and lets them find it: the advertisement
// receiver and sender and the configuration service, created, started and stopped by the
// service-port registry.
//
// Threading and lifetime: the registry calls Create, Start and Stop on the thread that owns it;
// Stop stops and joins every thread before the registry stops the services and destroys the
// directory. LearnHost runs on service threads and never waits; what the configuration service
// hears of who fetches this hub's configuration goes to the advertisement receiver the same way.
#pragma once

#include "objects/discovery/AdvertiseSend.h"
#include "objects/services/HostDiscovery.h"

#include <cstdint>
#include <memory>
#include <mutex>

class CAdvertise;
class CSendConfigSvc;

class CHubDiscovery final : public CHostDiscovery {
public:
    // Advertisements go to the destination address (host order): the broadcast address, or
    // 127.0.0.1 where a test keeps them on this machine.
    explicit CHubDiscovery(uint32_t advertiseDestination = CAdvertiseSend::kBroadcastAddress);
    ~CHubDiscovery() override;

    void Create(uint16_t advertisePort, uint32_t intervalMs, uint16_t configServicePort) override;
    void Start() override;
    void Stop() override;
    // Hands the host to the advertisement receiver, until Stop.
    UnknownSender LearnHost(uint32_t hostId, uint32_t address) override;

    // The parts, null before Create.
    CAdvertise* GetAdvertise() const { return m_pAdvertise.get(); }
    CAdvertiseSend* GetAdvertiseSend() const { return m_pAdvertiseSend.get(); }
    CSendConfigSvc* GetConfigService() const { return m_pConfigService.get(); }

private:
    // Held by LearnHost, by the configuration service's fetch callback and by Stop, so that nothing
    // is handed on once Stop has begun.
    std::mutex m_learnLock;
    bool m_bStopped = false;  // guarded by m_learnLock
    const uint32_t m_nAdvertiseDestination;
    std::unique_ptr<CSendConfigSvc> m_pConfigService;
    std::unique_ptr<CAdvertise> m_pAdvertise;
    std::unique_ptr<CAdvertiseSend> m_pAdvertiseSend;
};
