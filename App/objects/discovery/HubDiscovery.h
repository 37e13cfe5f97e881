// CHubDiscovery: how this hub finds the other hubs and lets them find it: the advertisement
// receiver and sender and the configuration service, created, started and stopped by the
// service-port registry.
//
// Threading and lifetime: the registry calls Create, Start and Stop on the thread that owns it;
// Stop stops and joins every thread before the registry stops the services and destroys the
// directory. LearnHost runs on service threads and never waits, not even while the configuration
// service's call lets a host go: what that service hears of who fetches this hub's configuration
// goes to the advertisement receiver through the same gate, which neither holds a lock while it
// passes a call on; Stop closes the gate and waits for the calls passing it.
#pragma once

#include "objects/discovery/AdvertiseSend.h"
#include "objects/services/HostDiscovery.h"

#include <atomic>
#include <cstdint>
#include <memory>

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
    // The hosts announced anew or forgotten and the learnings ended so far. Any thread.
    [[nodiscard]] uint32_t GetChangeCount() const override;

    // The parts, null before Create.
    CAdvertise* GetAdvertise() const { return m_pAdvertise.get(); }
    CAdvertiseSend* GetAdvertiseSend() const { return m_pAdvertiseSend.get(); }
    CSendConfigSvc* GetConfigService() const { return m_pConfigService.get(); }

private:
    // A call passing to the advertisement receiver (LearnHost, the configuration service's fetch
    // callback) while it lives; false once Stop has begun, so that nothing is handed on then.
    class Passing {
    public:
        explicit Passing(CHubDiscovery& discovery);
        ~Passing();
        Passing(const Passing&) = delete;
        Passing& operator=(const Passing&) = delete;
        explicit operator bool() const { return m_bOpen; }

    private:
        CHubDiscovery& m_discovery;
        bool m_bOpen;
    };

    std::atomic<bool> m_bStopped{false};
    std::atomic<uint32_t> m_nPassing{0};  // calls passing the gate now
    const uint32_t m_nAdvertiseDestination;
    std::unique_ptr<CSendConfigSvc> m_pConfigService;
    std::unique_ptr<CAdvertise> m_pAdvertise;
    std::unique_ptr<CAdvertiseSend> m_pAdvertiseSend;
};
