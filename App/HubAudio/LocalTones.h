// CLocalTones: this hub's four tone endpoints, the channels 1 to 4 of the local tone device (254)
// that lines are joined to for their dial tone, busy tone and the simulated lines' sources. Each
// is registered beside the ring receivers, so that other hubs find it by address as well, and has
// an MVIP bus timeslot of its own on this hub's switching device.
//
// Threading and lifetime: made with the audio managers it registers with, which outlive it;
// registered and given timeslots by start-up on its own thread before the services start; joined
// and left on the audio system thread; destroyed by start-up's teardown once the audio system
// thread has stopped, which gives their timeslots back and takes them out of the remote
// connection manager.
#pragma once

#include "HubAudio/Route64.h"

#include <cstdint>

class CAudioManagers;

class CLocalTones {
public:
    static constexpr int32_t kCount = 4;

    explicit CLocalTones(CAudioManagers& managers) : m_managers(managers) {}
    ~CLocalTones();
    CLocalTones(const CLocalTones&) = delete;
    CLocalTones& operator=(const CLocalTones&) = delete;

    // Registers each tone under the device index and as the local tone of its number; false,
    // traced, when the remote connection manager refuses one.
    [[nodiscard]] bool Register(int32_t deviceIndex);
    // Gives each tone a bus timeslot of its own; false when one is left without.
    bool TakeTimeslots();
    // The tone of number 1 to kCount.
    Route64& Tone(int32_t number) { return m_tones[number - 1]; }

private:
    CAudioManagers& m_managers;
    // A tone may be heard by several lines at once: each is a shared endpoint.
    Route64 m_tones[kCount] = {Route64(EndpointMode::kShared), Route64(EndpointMode::kShared),
                               Route64(EndpointMode::kShared), Route64(EndpointMode::kShared)};
};
