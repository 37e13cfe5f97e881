// CPeerHub: the services of a test peer and the other hub's registration.
#include "testing/peers/PeerHub.h"

#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/services/Service.h"
#include "objects/services/ServicePortMap.h"

namespace {

constexpr uint16_t kAdvertisePort = 8100;
constexpr uint32_t kAdvertiseIntervalMs = 4300;

}  // namespace

CPeerHub::CPeerHub(const PeerOptions& options, uint32_t objectType, CProxyHelper* helper)
    : m_nServicePort(options.servicePort) {
    // The hub's id is set first; the port map, its service and the directory entries are made
    // after it.
    SetHostIdOfThisHub(options.hostId);
    m_pPorts = std::make_unique<CServicePortMap>(kAdvertisePort, kAdvertiseIntervalMs, 0);
    // The returned service is not kept. IsServing and GetRefusedCount find it again by port
    // through FindService.
    m_pPorts->GetService(objectType, helper, options.servicePort);
    // One write lock covers both entries. The other hub is named "peer" and reached at
    // options.peerPort, which RunPeerProgram sets to this hub's own port unless --peer-port was
    // given.
    CObjDirWriteLock directory;
    directory->SetHostName(options.peerId, "peer");
    directory->SetAddress(options.peerId, objectType, options.peerAddress, options.peerPort);
}

void CPeerHub::AddService(uint32_t objectType, CProxyHelper* helper, uint16_t port, const PeerOptions& options,
                          uint16_t peerPort) {
    m_pPorts->GetService(objectType, helper, port);
    CObjDirWriteLock directory;
    directory->SetAddress(options.peerId, objectType, options.peerAddress, peerPort);
}

// StopServices only resets the pointer, so calling it again here after a derived destructor
// already did is harmless.
CPeerHub::~CPeerHub() { StopServices(); }

// False once StopServices has reset the map.
bool CPeerHub::IsServing() const { return m_pPorts && m_pPorts->FindService(m_nServicePort)->IsListening(); }

uint32_t CPeerHub::GetRefusedCount() const {
    return m_pPorts ? m_pPorts->FindService(m_nServicePort)->GetRefusedCount() : 0;
}

void CPeerHub::StartServices() { m_pPorts->StartServices(); }

void CPeerHub::StopServices() { m_pPorts.reset(); }
