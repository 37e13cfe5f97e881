// What the object model tells the hub's audio system, which sits in a layer above it: that a host
// has died, so that the audio system drops what it holds for that host.
//
// Threading: the audio system installs its handler at start-up; any thread may tell.
#pragma once

#include <cstdint>

// Posts the news to the audio system's own thread; must not take the directory lock.
using AudioHostDiedHandler = void (*)(uint32_t hostId);

// Installs the handler, or removes it with null.
void SetAudioHostDiedHandler(AudioHostDiedHandler handler);

// Tells the installed handler, if any, that the host has died.
void TellAudioSystemHostDied(uint32_t hostId);
