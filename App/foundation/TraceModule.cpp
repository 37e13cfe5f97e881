// The process-wide list of trace modules.
#include "foundation/TraceModule.h"

#include <atomic>

namespace {

constinit std::atomic<CTraceModule*> g_moduleHead{nullptr};

}  // namespace

// The constructor links the module at the head of the list. On failure compare_exchange_weak
// reloads the current head into m_pNext and the loop retries; the release order lets a walker that
// acquires the head see this module's fields.
CTraceModule::CTraceModule(uint32_t number, const char* name) : m_number(number), m_name(name) {
    m_pNext = g_moduleHead.load(std::memory_order_relaxed);
    while (!g_moduleHead.compare_exchange_weak(m_pNext, this, std::memory_order_release, std::memory_order_relaxed)) {
    }
}

const char* TraceGetModuleName(uint32_t number) {
    // Walks newest first, so when two modules share a number the one constructed last wins.
    for (const CTraceModule* module = TraceGetFirstModule(); module; module = TraceGetNextModule(module)) {
        if (module->Number() == number)
            return module->Name();
    }
    return nullptr;
}

const CTraceModule* TraceGetFirstModule() { return g_moduleHead.load(std::memory_order_acquire); }

const CTraceModule* TraceGetNextModule(const CTraceModule* module) { return module ? module->m_pNext : nullptr; }
