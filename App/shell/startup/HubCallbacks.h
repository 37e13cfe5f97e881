// The small services of start-up that other layers call back: the host-change callback of the
// object directory and the log callback of the R/UDP transport, both of which only trace.
#pragma once

#include "objects/directory/ObjDirectoryBase.h"

#include <cstdint>

// Traces a host that another hub announced (information) or that went away (an error), by the
// name the directory holds for it; the callback's text is not printed. Every host shares one
// budget for each of the two lines: the first few of a minute are said, the rest counted and said
// with their count once a minute.
void MyHostCallback(const CObjDirectoryBase& directory, uint32_t hostId, const char* text, HostEvent event);

// Traces one line of the R/UDP transport as "RUDP(unit.line): text".
void HubRudpLog(uint32_t unit, int32_t line, const char* format, ...) __attribute__((format(printf, 3, 4)));
