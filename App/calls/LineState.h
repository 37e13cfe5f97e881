// Studio line states: a 16-bit code whose high byte is the state and whose low byte holds the
// category bits (ringing, on hold, ready, on air, at a director, unavailable). Directors and the
// console notifications carry the same codes.
#pragma once

#include <cstdint>

enum StudioLineState : uint16_t {
    LINE_STATE_INVALID = 0x0000,
    LINE_STATE_IDLE = 0x0100,
    LINE_STATE_RESERVED = 0x0200,
    LINE_STATE_RINGING = 0x0301,
    LINE_STATE_HOLD = 0x0402,
    LINE_STATE_READY_HOLD = 0x0504,
    LINE_STATE_READY_HOLD_NEXT = 0x0604,
    LINE_STATE_TALENT_HOLD = 0x0702,
    LINE_STATE_ON_AIR = 0x0808,
    LINE_STATE_ON_AIR_LOCKED = 0x0908,
    LINE_STATE_HANDSET = 0x0A10,
    LINE_STATE_HANDSET_LOCKED = 0x0B10,
    LINE_STATE_SPEAKER = 0x0C10,
    LINE_STATE_SPEAKER_LOCKED = 0x0D10,
    LINE_STATE_USED_ELSEWHERE = 0x0E20,
    LINE_STATE_BUSY_ALL = 0x0F20,
    LINE_STATE_SHARED_UNAVAILABLE = 0x1020,
};

// True for the seventeen codes above.
bool IsKnownLineState(uint32_t code);
// The name of the code's state, "<Unknown_Line_State!>" for a state byte beyond the table.
const char* LineStateName(uint32_t code);
// The state as a director other than the line's owner sees it: the states of one director's own
// call read as used elsewhere.
uint16_t StateForOthers(uint16_t code);
// True for the states in which a position carries no call (invalid, idle, busy-all, shared
// unavailable): such a position holds no phone line and has nothing to drop.
bool IsCallLessState(uint16_t code);
// True for the states of a call that has been answered (held, ready, on air, at a director, used
// elsewhere): a director is told the caller with each of them, so that a console that did not see
// the line ring still shows who is on it.
bool HoldsAnsweredCall(uint16_t code);
