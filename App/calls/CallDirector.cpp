// The slot of the director factory.
#include "calls/CallDirector.h"

#include <atomic>

namespace {

std::atomic<DirectorFactory> g_factory{nullptr};

}  // namespace

void SetDirectorFactory(DirectorFactory factory) { g_factory.store(factory); }

DirectorFactory GetDirectorFactory() { return g_factory.load(); }
