// CCallAudio: what call handling asks of the hub's audio switching: ring sound, connections
// between endpoints, links to other hubs and the hybrids of the studios. The audio layer installs
// its implementation at start-up; without one, call handling makes no audio connections and
// reaches no other hub's audio.
//
// Threading: the calls run on the "CApplication" thread; an implementation hands the work to its
// own audio thread. Install and remove it while no call-handling message is being dispatched.
#pragma once

#include <cstdint>

class CHybrid;
class Route64;

class CCallAudio {
public:
    virtual ~CCallAudio() = default;

    // Whether the audio of a call can reach the host (0 is this hub).
    virtual bool HasLinkToHost(uint32_t hostId) = 0;
    virtual void ConnectRingSound(Route64* endpoint) = 0;
    // Joins two endpoints (a trombone of two lines, or a line and its source).
    virtual void Connect(Route64* endpoint, Route64* source) = 0;
    // Releases what the endpoint is joined to.
    virtual void Disconnect(Route64* endpoint) = 0;
    // Whether the endpoint has a node address.
    virtual bool HasNodeAddress(Route64* endpoint) = 0;
    virtual void FindRingingSource() = 0;
    // The hybrid's endpoint, and its start once a call reaches it.
    virtual Route64* GetHybridEndpoint(CHybrid* hybrid) = 0;
    virtual void StartHybrid(CHybrid* hybrid) = 0;
};

void SetCallAudio(CCallAudio* audio);
// The installed audio, or null.
CCallAudio* GetCallAudio();
