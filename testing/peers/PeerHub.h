// CPeerHub: the skeleton of a test peer: one hub's object services in a process of its own, with
// one service port and one other hub known to it (by id, address and port), so that tests can
// reach this hub's objects through proxies as that other hub would.
//
// Threading: built, driven and destroyed on one thread; the objects answer on the service thread.
// A derived hub registers its objects in its constructor and then calls StartServices.
#pragma once

#include <cstdint>
#include <memory>

class CProxyHelper;
class CServicePortMap;

struct PeerOptions {
    uint32_t hostId = 0;
    // This hub's service port.
    uint16_t servicePort = 0;
    // The other hub: its id, the address its requests come from, and its service port.
    uint32_t peerId = 0;
    uint32_t peerAddress = 0;
    uint16_t peerPort = 0;
};

class CPeerHub {
public:
    // Sets this hub's id and creates the services with the service of objectType on the port
    // (with the type's proxy helper, when given); the other hub is known by name "peer" with its
    // address for objectType.
    CPeerHub(const PeerOptions& options, uint32_t objectType, CProxyHelper* helper = nullptr);
    virtual ~CPeerHub();
    CPeerHub(const CPeerHub&) = delete;
    CPeerHub& operator=(const CPeerHub&) = delete;

    // False when the service port could not be opened, or the derived hub's objects not made.
    [[nodiscard]] virtual bool IsServing() const;
    // Requests the service dropped for their sender.
    [[nodiscard]] uint32_t GetRefusedCount() const;

protected:
    // Serves one more type on a port of its own, and knows the other hub's port for it.
    void AddService(uint32_t objectType, CProxyHelper* helper, uint16_t port, const PeerOptions& options,
                    uint16_t peerPort);
    void StartServices();
    // Stops the services before the derived hub's objects go.
    void StopServices();

private:
    uint16_t m_nServicePort;
    std::unique_ptr<CServicePortMap> m_pPorts;
};
