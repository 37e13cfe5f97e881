// CPeerHub: one hub of the two-hub tests: the services of this hub with an echo studio, the peer
// hub registered as known, and requests to the peer's echo studio.
//
// Threading: built, driven and destroyed on one thread; the echo studio answers on the service
// thread.
#pragma once

#include "objects/directory/HNetObj.h"

#include <cstdint>
#include <memory>

class CServicePortMap;

struct PeerOptions {
    uint32_t hostId = 0;
    // This hub's studio service port; the peer's is peerPort.
    uint16_t servicePort = 0;
    uint32_t peerId = 0;
    uint32_t peerAddress = 0;
    uint16_t peerPort = 0;
};

class CPeerHub {
public:
    explicit CPeerHub(const PeerOptions& options);
    ~CPeerHub();
    CPeerHub(const CPeerHub&) = delete;
    CPeerHub& operator=(const CPeerHub&) = delete;

    // False when the service port could not be opened.
    bool IsServing() const;

    // Sends count requests to the peer's echo studio, each checked; returns how many succeeded.
    int Run(int count);
    // Whether the directory holds the peer as mostly dead.
    bool IsPeerMostlyDead() const;

    // Requests the echo studio served, and requests the service dropped for their sender.
    int GetServedCount() const;
    uint32_t GetRefusedCount() const;

private:
    std::unique_ptr<CServicePortMap> m_pPorts;
    uint16_t m_nServicePort;
    HNetObj m_echo;
    HNetObj m_peerEcho;
    int32_t m_nNextArgument = 1;
};
