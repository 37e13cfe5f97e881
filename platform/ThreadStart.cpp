// The table of thread-start hooks.
#include "platform/ThreadStart.h"

namespace platform {

namespace {

// Constant-initialised so that a shared library's constructor may register a
// hook before this program's own static constructors run.
constinit ThreadStartHooks g_processHooks;

}  // namespace

bool ThreadStartHooks::Register(ThreadStartHook hook) {
    if (hook == nullptr)
        return false;
    for (auto& slot : m_hooks) {
        ThreadStartHook expected = nullptr;
        if (slot.compare_exchange_strong(expected, hook, std::memory_order_acq_rel))
            return true;
        if (expected == hook)
            return true;
    }
    return false;
}

void ThreadStartHooks::Run() const {
    for (const auto& slot : m_hooks) {
        ThreadStartHook hook = slot.load(std::memory_order_acquire);
        if (hook == nullptr)
            return;
        hook();
    }
}

bool RegisterThreadStartHook(ThreadStartHook hook) { return g_processHooks.Register(hook); }

void RunThreadStartHooks() { g_processHooks.Run(); }

}  // namespace platform
