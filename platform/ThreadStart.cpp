// The table of thread-start hooks.
#include "platform/ThreadStart.h"

#include <atomic>

namespace platform {

namespace {

// Constant-initialised so that a shared library's constructor may register a
// hook before this program's own static constructors run.
constinit std::atomic<ThreadStartHook> g_hooks[kMaxThreadStartHooks] = {};

}  // namespace

bool RegisterThreadStartHook(ThreadStartHook hook) {
    if (hook == nullptr)
        return false;
    for (auto& slot : g_hooks) {
        ThreadStartHook expected = nullptr;
        if (slot.compare_exchange_strong(expected, hook, std::memory_order_acq_rel))
            return true;
        if (expected == hook)
            return true;
    }
    return false;
}

void RunThreadStartHooks() {
    for (auto& slot : g_hooks) {
        ThreadStartHook hook = slot.load(std::memory_order_acquire);
        if (hook == nullptr)
            return;
        hook();
    }
}

}  // namespace platform
