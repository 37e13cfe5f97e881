// The studio line state names and the view of other directors.
#include "calls/LineState.h"

#include <iterator>

namespace {

// Indexed by a code's high (state) byte, so the order must follow the state bytes 0x00 to 0x10:
// LINE_STATE_ON_AIR, 0x0808, has state byte 8 and reads "ON_AIR".
constexpr const char* kStateNames[] = {
    "INVALID",        "IDLE",     "RESERVED",           "RINGING", "HOLD",           "READY_HOLD", "READY_NEXT",
    "TALENT_HOLD",    "ON_AIR",   "ON_AIR_LOCKED",      "HANDSET", "HANDSET_LOCKED", "SPEAKER",    "SPEAKER_LOCKED",
    "USED_ELSEWHERE", "BUSY_ALL", "SHARED_UNAVAILABLE",
};

// Holds whole codes, category bits included, so a code with a right state byte but wrong low byte,
// such as 0x0800, is not known.
constexpr uint16_t kKnownStates[] = {
    LINE_STATE_INVALID,
    LINE_STATE_IDLE,
    LINE_STATE_RESERVED,
    LINE_STATE_RINGING,
    LINE_STATE_HOLD,
    LINE_STATE_READY_HOLD,
    LINE_STATE_READY_HOLD_NEXT,
    LINE_STATE_TALENT_HOLD,
    LINE_STATE_ON_AIR,
    LINE_STATE_ON_AIR_LOCKED,
    LINE_STATE_HANDSET,
    LINE_STATE_HANDSET_LOCKED,
    LINE_STATE_SPEAKER,
    LINE_STATE_SPEAKER_LOCKED,
    LINE_STATE_USED_ELSEWHERE,
    LINE_STATE_BUSY_ALL,
    LINE_STATE_SHARED_UNAVAILABLE,
};

}  // namespace

bool IsKnownLineState(uint32_t code) {
    for (const uint16_t known : kKnownStates) {
        if (known == code)
            return true;
    }
    return false;
}

const char* LineStateName(uint32_t code) {
    // Only bits 8 to 15 count, so the category byte is ignored: 0x1020 gives 16, the last name,
    // while 0x1120 gives 17, which is past the seventeen names and reads as unknown.
    const uint32_t state = (code >> 8) & 0xFF;
    if (state >= std::size(kStateNames))
        return "<Unknown_Line_State!>";
    return kStateNames[state];
}

uint16_t StateForOthers(uint16_t code) {
    switch (code) {
    // Ringing, hold, ready and on-air codes fall to the default and pass through unchanged.
    case LINE_STATE_RESERVED:
    case LINE_STATE_HANDSET:
    case LINE_STATE_HANDSET_LOCKED:
    case LINE_STATE_SPEAKER:
    case LINE_STATE_SPEAKER_LOCKED:
    case LINE_STATE_USED_ELSEWHERE:
        return LINE_STATE_USED_ELSEWHERE;
    default:
        return code;
    }
}

bool HoldsAnsweredCall(uint16_t code) {
    // Any code that is not call-less, reserved or ringing counts, including codes outside the
    // enum.
    return !IsCallLessState(code) && code != LINE_STATE_RESERVED && code != LINE_STATE_RINGING;
}

bool IsCallLessState(uint16_t code) {
    return code == LINE_STATE_INVALID || code == LINE_STATE_IDLE || code == LINE_STATE_BUSY_ALL ||
           code == LINE_STATE_SHARED_UNAVAILABLE;
}
