// The process-wide audio-system handler for hosts that died.
#include "objects/interfaces/AudioSystemLink.h"

#include <atomic>

namespace {

std::atomic<AudioHostDiedHandler> g_handler{nullptr};

}  // namespace

void SetAudioHostDiedHandler(AudioHostDiedHandler handler) { g_handler.store(handler); }

void TellAudioSystemHostDied(uint32_t hostId) {
    if (AudioHostDiedHandler handler = g_handler.load())
        handler(hostId);
}
