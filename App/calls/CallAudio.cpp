// The slot of the installed call audio.
#include "calls/CallAudio.h"

#include <atomic>

namespace {

std::atomic<CCallAudio*> g_audio{nullptr};

}  // namespace

void SetCallAudio(CCallAudio* audio) { g_audio.store(audio, std::memory_order_release); }

CCallAudio* GetCallAudio() { return g_audio.load(std::memory_order_acquire); }
