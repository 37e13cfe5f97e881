// CLocalTones: registering the tone endpoints and giving them their timeslots.
#include "HubAudio/LocalTones.h"

#include "HubAudio/AudioManagers.h"
#include "foundation/Trace.h"

TRACE_MODULE_OF(trace_modules::kRemoteConMan);

// Gives each tone's timeslot back to the MVIP manager's free chain and marks the tone as having
// none.
CLocalTones::~CLocalTones() {
    for (Route64& tone : m_tones)
        m_managers.GetMvipMgr().TakeBackTimeslot(tone);
}

// Tones are registered in number order. A refusal stops at once and leaves the tones before it
// registered.
bool CLocalTones::Register(int32_t deviceIndex) {
    RemoteConMan& manager = m_managers.GetRemoteConMan();
    for (int32_t number = 1; number <= kCount; ++number) {
        if (!manager.RegisterRoute64(deviceIndex, &Tone(number))) {
            TRACE_ERROR("CLocalTones::Register: tone %d refused under device index %d\n", number, deviceIndex);
            return false;
        }
        manager.SetLocalToneEndpoint(number, &Tone(number));
    }
    return true;
}

bool CLocalTones::TakeTimeslots() {
    // Every tone is tried even after one fails, because GiveTimeslot is evaluated before `&& all`.
    bool all = true;
    for (Route64& tone : m_tones)
        all = m_managers.GetMvipMgr().GiveTimeslot(tone) && all;
    return all;
}
