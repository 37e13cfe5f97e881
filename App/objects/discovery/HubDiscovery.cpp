// CHubDiscovery: creating, starting and stopping the advertisement and configuration threads.
#include "objects/discovery/HubDiscovery.h"

#include "objects/discovery/Advertise.h"
#include "objects/discovery/SendConfigSvc.h"

CHubDiscovery::CHubDiscovery(uint32_t advertiseDestination) : m_nAdvertiseDestination(advertiseDestination) {}

CHubDiscovery::~CHubDiscovery() { Stop(); }

void CHubDiscovery::Create(uint16_t advertisePort, uint32_t intervalMs, uint16_t configServicePort) {
    m_pConfigService = std::make_unique<CSendConfigSvc>(configServicePort);
    m_pAdvertise = std::make_unique<CAdvertise>(advertisePort, intervalMs);
    m_pAdvertiseSend = std::make_unique<CAdvertiseSend>(advertisePort, intervalMs, m_nAdvertiseDestination);
    m_pAdvertise->SetAnnouncer(m_pAdvertiseSend.get());
    m_pAdvertiseSend->SetOnFirstAdvertisement([advertise = m_pAdvertise.get()] { advertise->OnAnnounced(); });
    m_pConfigService->SetOnFetched([this](uint32_t hostId, uint32_t address, bool tookUsForDead) {
        std::lock_guard hold(m_learnLock);
        if (!m_bStopped)
            m_pAdvertise->OnConfigurationFetched(hostId, address, tookUsForDead);
    });
    m_pAdvertise->Start();
}

void CHubDiscovery::Start() {
    if (!m_pAdvertiseSend)
        return;
    m_pConfigService->Start();
    m_pAdvertiseSend->Start();
    m_pAdvertiseSend->Enable();
}

UnknownSender CHubDiscovery::LearnHost(uint32_t hostId, uint32_t address) {
    std::lock_guard hold(m_learnLock);
    if (m_bStopped || !m_pAdvertise)
        return UnknownSender::Refuse;
    return m_pAdvertise->LearnHost(hostId, address);
}

void CHubDiscovery::Stop() {
    {
        std::lock_guard hold(m_learnLock);
        m_bStopped = true;
    }
    if (m_pAdvertiseSend)
        m_pAdvertiseSend->Shutdown();
    if (m_pAdvertise)
        m_pAdvertise->Shutdown();
    if (m_pConfigService)
        m_pConfigService->Shutdown();
}
