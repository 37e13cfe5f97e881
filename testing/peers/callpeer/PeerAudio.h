// CCallPeerAudio: the audio layer of a callpeer hub: the audio endpoint services, the audio system
// thread, the remote connection manager, the Varix devices of the data root with their Quorral
// link, and the endpoints of this hub's calls on device 0 of the remote connection manager (the
// phone lines' network lines or a studio's hybrids, MVIP timeslots from 5 on).
//
// Threading and lifetime: built before the application pump and destroyed after it, on the
// program's main thread; the endpoints change on the audio system thread.
#pragma once

#include "HubAudio/AudioManagers.h"
#include "HubAudio/Hybrid.h"
#include "HubAudio/Route64.h"

#include <memory>
#include <string>
#include <vector>

class CCallPeerAudio {
public:
    // Starts the audio system; IsReady tells whether the devices and the manager came up.
    CCallPeerAudio();
    // Leaves every connection and stops the link threads, the audio thread and the devices.
    ~CCallPeerAudio();
    CCallPeerAudio(const CCallPeerAudio&) = delete;
    CCallPeerAudio& operator=(const CCallPeerAudio&) = delete;

    [[nodiscard]] bool IsReady() const { return m_bReady; }
    // A network line's endpoint on the next timeslot; null when it cannot be registered.
    Route64* AddLineEndpoint();
    // A hybrid on the next timeslot; null when it cannot be registered.
    CHybrid* AddHybrid(const char* name);
    // Starts the Quorral link once the endpoints are in.
    void StartLink();

    // The directory index of the remote connection manager.
    int32_t GetManagerIndex() const;
    // "linked yes|no": whether a Quorral link leads to the host.
    static std::string Linked(uint32_t host);
    // "xp A-B/DIR ...": the crosspoints of device 0.
    static std::string Crosspoints();
    // "channels CH:OWNER ...": the span channels device 0 handed out.
    static std::string Channels();

private:
    // Registers the endpoint on the next timeslot.
    bool Register(Route64* endpoint);

    // Before the endpoints, which are registered with it and go first.
    CAudioManagers m_managers;
    bool m_bReady = false;
    int32_t m_nDevice = -1;
    std::vector<std::unique_ptr<Route64>> m_lines;
    std::vector<std::unique_ptr<CHybrid>> m_hybrids;
};
