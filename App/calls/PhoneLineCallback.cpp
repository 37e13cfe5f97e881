// PHFmessage_send: network line events turned into line-manager events.
#include "calls/PhoneLineCallback.h"

#include "calls/Application.h"
#include "calls/PhoneLine.h"
#include "foundation/Trace.h"
#include "foundation/TraceModules.h"

// Network line events become line-manager event ids, posted through the phone line that the
// network line names. A state change is mapped by EventForState: not-ready, kSpidPending and idle
// drop the line, inbound ringing rings it and connected connects it. Every other state posts
// nothing. A B-channel report becomes an audio-ready or audio-clear event. An event of a line with
// no phone line is traced and dropped. PHFfatalerror only traces its report.
TRACE_MODULE_OF(trace_modules::kPhfMessageSend);

namespace {

namespace st = net_line_state;

// The event a state change posts, or 0 for none.
int32_t EventForState(int32_t state) {
    // A result of 0 means the caller posts nothing, so only the states that return an event id
    // reach the studio lines.
    switch (state) {
    case st::kNotReady:
        TRACE_INFO("PHFmessage_send: ls_notready\n");
        return MSG_DROP_LINE;
    case st::kSpidPending:
        return MSG_DROP_LINE;
    case st::kIdle:
        TRACE_INFO("PHFmessage_send: ls_idle\n");
        return MSG_DROP_LINE;
    case st::kInRinging:
        TRACE_INFO("PHFmessage_send: ls_inring\n");
        return MSG_RING_LINE;
    case st::kAccept:
        TRACE_INFO("PHFmessage_send: ls_accept\n");
        return 0;
    case st::kConnected:
        TRACE_INFO("PHFmessage_send: ls_connect\n");
        return MSG_CONNECT_LINE;
    case st::kDisconnecting:
        TRACE_INFO("PHFmessage_send: ls_disc\n");
        return 0;
    case st::kSeizePending:
        TRACE_INFO("PHFmessage_send: ls_seizepend\n");
        return 0;
    case st::kSeized:
        TRACE_INFO("PHFmessage_send: ls_seized\n");
        return 0;
    case st::kProceeding:
        TRACE_INFO("PHFmessage_send: ls_proceed\n");
        return 0;
    case st::kOutRinging:
        TRACE_INFO("PHFmessage_send: ls_outring\n");
        return 0;
    case st::kSuspending:
        TRACE_INFO("PHFmessage_send: ls_suspend\n");
        return 0;
    case st::kResuming:
        TRACE_INFO("PHFmessage_send: ls_resume\n");
        return 0;
    default:
        return 0;
    }
}

}  // namespace

void CPhoneLineCallback::PHFmessage_send(const NetLineEvent& event) {
    // An event with no network line yields an empty handle and goes down the same trace-and-return
    // path as a line with no phone line.
    const HPhoneLine handle = event.line != nullptr ? event.line->GetPhoneLine() : HPhoneLine();
    CPhoneLine* line = PhoneLineOf(handle);
    if (line == nullptr) {
        TRACE_ERROR("PHFmessage_send: PHTline object is not associated to application!\n");
        return;
    }
    int32_t id = 0;
    if (event.kind == kLineEventStateChange) {
        id = EventForState(event.newState);
    } else if (event.kind == kLineEventBAvailable) {
        TRACE_INFO("PHFmessage_send: ls_Bavail\n");
        id = MSG_AUDIO_READY;
    } else if (event.kind == kLineEventBUnavailable) {
        TRACE_INFO("PHFmessage_send: ls_Bunavail\n");
        id = MSG_AUDIO_CLEAR;
    }
    // Event kinds other than the three above leave id at 0 and post nothing.
    if (id != 0)
        line->PostPhLineEvent(id);
}

// Null module or text pointers are traced as empty strings.
void PHFfatalerror(int32_t line, const char* module, const char* text) {
    TRACE_ERROR("PHFfatalerror(line=%d,module='%s',text='%s')\n", line, module != nullptr ? module : "",
                text != nullptr ? text : "");
}
