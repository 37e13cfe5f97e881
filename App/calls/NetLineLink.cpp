// The slot of the factory of inside lines' network lines.
#include "calls/NetLineLink.h"

#include <atomic>

namespace {

std::atomic<InsideNetLineFactory> g_factory{nullptr};

}  // namespace

void SetInsideNetLineFactory(InsideNetLineFactory factory) { g_factory.store(factory); }

InsideNetLineFactory GetInsideNetLineFactory() { return g_factory.load(); }
