// CServicePortMap: the service-port registry. It creates the object directory, the process's
// reply sender, the host discovery and one service thread per port, and records each object
// type's port and proxy helper in the directory.
//
// Threading and lifetime: created by start-up before other threads use the directory, and
// destroyed at teardown. Teardown stops every thread that can call an object (the discovery,
// then the services) before it destroys the directory, the discovery and the services; the reply
// sender stops after every service that could hand it a reply.
#pragma once

#include "foundation/HashMap.h"
#include "objects/rudp/RudpReplySender.h"
#include "objects/services/HostDiscovery.h"

#include <cstdint>
#include <memory>

class CProxyHelper;
class CService;

class CServicePortMap {
public:
    // Registers the configuration service (object type 1) on its port and this hub's name, and
    // has the discovery (when given) create its parts.
    CServicePortMap(uint16_t advertisePort, uint32_t advertiseIntervalMs, uint16_t configServicePort,
                    std::unique_ptr<CHostDiscovery> discovery = nullptr);
    virtual ~CServicePortMap();
    CServicePortMap(const CServicePortMap&) = delete;
    CServicePortMap& operator=(const CServicePortMap&) = delete;

    // Creates the service of the port on its first use ("Svc<port>.<type>"; types that share a
    // port share the service) and records the type's port and helper in the directory.
    void GetService(uint32_t objectType, CProxyHelper* helper, uint16_t port);
    // Starts every service, then the discovery.
    void StartServices();

    // The service of the port, or null.
    CService* FindService(uint16_t port) const;

private:
    void ShutdownServices();

    CRudpReplySender m_replySender;
    std::unique_ptr<CHostDiscovery> m_pDiscovery;
    THashMap<uint16_t, CService*> m_services{10};
};
