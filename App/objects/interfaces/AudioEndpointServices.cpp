// The process-wide audio endpoint services.
#include "objects/interfaces/AudioEndpointServices.h"

#include <atomic>

namespace {

// Atomic so that any thread may read the pointer installed at start-up. It is null until
// SetAudioEndpointServices runs.
std::atomic<CAudioEndpointServices*> g_services{nullptr};

}  // namespace

void SetAudioEndpointServices(CAudioEndpointServices* services) { g_services.store(services); }

CAudioEndpointServices* GetAudioEndpointServices() { return g_services.load(); }
