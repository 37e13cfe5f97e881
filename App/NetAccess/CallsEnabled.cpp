// The process-wide calls-enabled flag.
#include "NetAccess/CallsEnabled.h"

std::atomic<bool> g_bCallsEnabled{false};
