// CPhoneLineCallback: the phone-line callback of the network lines. Every state change and
// B-channel report of a line that a phone line owns becomes a posted line-manager event.
//
// Threading: PHFmessage_send runs on the thread that changed the line (a port's driver thread,
// or the "CApplication" thread when a line operation changes it) and only posts. It holds nothing
// of its own; its owner (the hub's start-up) installs it with SetLineEventSink before the lines
// run and takes it out before it goes.
#pragma once

#include "NetAccess/NetLine.h"

class CPhoneLineCallback final : public CLineEventSink {
public:
    void PHFmessage_send(const NetLineEvent& event) override;
};

// A line's report of a fatal error, traced.
void PHFfatalerror(int32_t line, const char* module, const char* text);
