// CHubDiscovery: creating, starting and stopping the advertisement and configuration threads.
#include "objects/discovery/HubDiscovery.h"

#include "objects/discovery/Advertise.h"
#include "objects/discovery/SendConfigSvc.h"

CHubDiscovery::Passing::Passing(CHubDiscovery& discovery) : m_discovery(discovery) {
    // Counted in before the stop is read: Stop, which sets the stop before it reads the count,
    // either sees this call or this call sees the stop.
    m_discovery.m_nPassing.fetch_add(1);
    m_bOpen = !m_discovery.m_bStopped.load();
}

CHubDiscovery::Passing::~Passing() {
    // fetch_sub returns the old value, so 1 means this was the last call passing the gate. Only
    // then is Stop's wait woken.
    if (m_discovery.m_nPassing.fetch_sub(1) == 1)
        m_discovery.m_nPassing.notify_all();
}

CHubDiscovery::CHubDiscovery(uint32_t advertiseDestination) : m_nAdvertiseDestination(advertiseDestination) {}

CHubDiscovery::~CHubDiscovery() { Stop(); }

void CHubDiscovery::Create(uint16_t advertisePort, uint32_t intervalMs, uint16_t configServicePort) {
    m_pConfigService = std::make_unique<CSendConfigSvc>(configServicePort);
    m_pAdvertise = std::make_unique<CAdvertise>(advertisePort, intervalMs);
    // The sender uses the same port and interval as the receiver, plus the destination given at
    // construction.
    m_pAdvertiseSend = std::make_unique<CAdvertiseSend>(advertisePort, intervalMs, m_nAdvertiseDestination);
    m_pAdvertise->SetAnnouncer(m_pAdvertiseSend.get());
    // The lambda holds the receiver's raw pointer. m_pAdvertise keeps the receiver alive until
    // this object is destroyed, after Stop has shut the sender down.
    m_pAdvertiseSend->SetOnFirstAdvertisement([advertise = m_pAdvertise.get()] { advertise->OnAnnounced(); });
    m_pConfigService->SetOnFetched(
        [this](uint32_t hostId, uint32_t address, uint32_t lossId) {
            // The fetch is only passed to the receiver while the gate is open.
            if (const Passing passing(*this); passing)
                m_pAdvertise->OnConfigurationFetched(hostId, address, lossId);
        },
        [this](uint32_t hostId, uint32_t lossId) {
            const Passing passing(*this);
            // Once Stop has begun, every loss is reported as not taken.
            return passing && m_pAdvertise->IsLossTaken(hostId, lossId);
        });
    m_pAdvertise->Start();
}

void CHubDiscovery::Start() {
    // Calling Start before Create does nothing.
    if (!m_pAdvertiseSend)
        return;
    m_pConfigService->Start();
    m_pAdvertiseSend->Start();
    m_pAdvertiseSend->Enable();
}

UnknownSender CHubDiscovery::LearnHost(uint32_t hostId, uint32_t address) {
    const Passing passing(*this);
    if (!passing || !m_pAdvertise)
        return UnknownSender::Refuse;
    return m_pAdvertise->LearnHost(hostId, address);
}

uint32_t CHubDiscovery::GetChangeCount() const {
    if (!m_pAdvertise)
        return 0;
    // The sum of the receiver's announced changes and the updater's ended learnings, as two
    // independent counters. It is 0 before Create.
    return m_pAdvertise->GetAnnouncedChanges() + m_pAdvertise->GetUpdater().GetEndedCount();
}

void CHubDiscovery::Stop() {
    // The flag is stored before the count is read, so once the loop sees 0, no Passing can hand a
    // call on any more. The parts are shut down only after that: the sender first, then the
    // receiver, then the configuration service.
    m_bStopped.store(true);
    // wait returns once the value differs from `passing` or on a spurious wake. Re-reading the
    // count on each round also covers counts that drop but do not reach 0.
    for (uint32_t passing = m_nPassing.load(); passing != 0; passing = m_nPassing.load())
        m_nPassing.wait(passing);
    if (m_pAdvertiseSend)
        m_pAdvertiseSend->Shutdown();
    if (m_pAdvertise)
        m_pAdvertise->Shutdown();
    if (m_pConfigService)
        m_pConfigService->Shutdown();
}
