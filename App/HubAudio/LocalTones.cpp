// CLocalTones: registering the tone endpoints and giving them their timeslots.
#include "HubAudio/LocalTones.h"

#include "HubAudio/MvipMgr.h"
#include "HubAudio/RemoteConMan.h"
#include "foundation/Trace.h"

TRACE_MODULE_OF(trace_modules::kRemoteConMan);

CLocalTones::~CLocalTones() {
    for (Route64& tone : m_tones)
        MvipMgr::Instance().TakeBackTimeslot(tone);
}

bool CLocalTones::Register(int32_t deviceIndex) {
    RemoteConMan& manager = RemoteConMan::Instance();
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
    bool all = true;
    for (Route64& tone : m_tones)
        all = MvipMgr::Instance().GiveTimeslot(tone) && all;
    return all;
}
