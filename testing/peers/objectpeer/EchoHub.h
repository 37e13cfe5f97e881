// CEchoHub: one hub of the two-hub tests: an echo studio served on this hub's port, and requests
// to the peer hub's echo studio.
//
// Threading: built, driven and destroyed on one thread; the echo studio answers on the service
// thread.
#pragma once

#include "objects/directory/HNetObj.h"
#include "testing/peers/PeerHub.h"

#include <cstdint>

class CEchoHub : public CPeerHub {
public:
    explicit CEchoHub(const PeerOptions& options);
    ~CEchoHub() override;

    // Sends count requests to the peer's echo studio, each checked; returns how many succeeded.
    int Run(int count);
    // Whether the directory holds the peer as mostly dead.
    bool IsPeerMostlyDead() const;
    // Requests the echo studio served.
    int GetServedCount() const;

private:
    HNetObj m_echo;
    HNetObj m_peerEcho;
    int32_t m_nNextArgument = 1;
};
