// CHybrid: tracing the hybrid's connects and disconnects.
#include "HubAudio/Hybrid.h"

#include "foundation/Trace.h"

TRACE_MODULE_OF(trace_modules::kHybrid);

CHybrid::CHybrid(const char* name) : Route64(EndpointMode::kHybrid), m_name(name) {}

// The qualified call traces the leaving and runs the Route64 disconnect while m_name still exists.
CHybrid::~CHybrid() { CHybrid::Disconnect(); }

void CHybrid::Start() { TRACE_INFO("HYB(%s)::Start()\n", static_cast<const char*>(m_name)); }

// Traces the connect, then lets Route64 do the joining and returns its result.
bool CHybrid::Connect(Route64* other) {
    TRACE_INFO("HYB(%s)::Connect()\n", static_cast<const char*>(m_name));
    return Route64::Connect(other);
}

void CHybrid::Disconnect() {
    TRACE_INFO("HYB(%s)::Disconnect()\n", static_cast<const char*>(m_name));
    Route64::Disconnect();
}
