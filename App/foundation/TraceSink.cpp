// Trace sinks, the sink list and the delivery of lines to it.
#include "foundation/TraceSink.h"

#include "foundation/Trace.h"
#include "foundation/TraceInternal.h"

namespace {

// The most recently registered sink; guarded by g_traceLock.
constinit CTraceSink* g_sinkHead = nullptr;

}  // namespace

// make_unique of an array value-initialises it, so every byte starts at 0 (off); a table size of 0
// gives a sink that receives only assertion lines.
CTraceSink::CTraceSink(uint32_t tableSize)
    : m_tableSize(tableSize), m_table(std::make_unique<std::atomic<uint8_t>[]>(tableSize)) {}

CTraceSink::~CTraceSink() { Unregister(); }

bool CTraceSink::IsModuleEnabled(uint32_t module) const {
    if (module >= m_tableSize) {
        TRACE_ASSERT(module < m_tableSize);
        return false;
    }
    return m_table[module].load(std::memory_order_relaxed) != 0;
}

void CTraceSink::EnableModule(uint32_t module, bool on) {
    if (module >= m_tableSize) {
        TRACE_ASSERT(module < m_tableSize);
        return;
    }
    CCritSectLock lock(&g_traceLock);
    // The counter moves only when the byte actually flips and the sink is registered: two
    // EnableModule(5, true) calls raise level 5 once.
    const uint8_t was = m_table[module].exchange(on ? 1 : 0);
    if ((was != 0) == on || !IsRegistered())
        return;
    if (on)
        TraceRaiseLevel(module);
    else
        TraceLowerLevel(module);
}

void CTraceSink::Register() {
    CCritSectLock lock(&g_traceLock);
    if (IsRegistered())
        return;
    // Each byte that is on counts once; Unregister lowers the same set, so the levels return to
    // where they were.
    for (uint32_t module = 0; module < m_tableSize; ++module) {
        if (m_table[module].load(std::memory_order_relaxed) != 0)
            TraceRaiseLevel(module);
    }
    if (g_sinkHead)
        g_sinkHead->m_pPrev = this;
    m_pNext = g_sinkHead;
    m_pPrev = nullptr;
    g_sinkHead = this;
    m_registered.store(true, std::memory_order_relaxed);
}

void CTraceSink::Unregister() {
    CCritSectLock lock(&g_traceLock);
    if (!IsRegistered())
        return;
    for (uint32_t module = 0; module < m_tableSize; ++module) {
        if (m_table[module].load(std::memory_order_relaxed) != 0)
            TraceLowerLevel(module);
    }
    m_registered.store(false, std::memory_order_relaxed);
    // A null m_pPrev means this sink is the list head.
    if (!m_pPrev) {
        TRACE_ASSERT(g_sinkHead == this);
        g_sinkHead = m_pNext;
    } else {
        TRACE_ASSERT(g_sinkHead != this);
        m_pPrev->m_pNext = m_pNext;
    }
    if (m_pNext)
        m_pNext->m_pPrev = m_pPrev;
    m_pPrev = nullptr;
    m_pNext = nullptr;
}

bool CTraceSink::WantsModule(uint32_t module) const {
    // Unlike IsModuleEnabled, an out-of-range module answers false without the assertion line;
    // this runs inside delivery with the trace lock held.
    return module < m_tableSize && m_table[module].load(std::memory_order_relaxed) != 0;
}

void TraceDeliverLine(uint32_t module, const char* line) {
    for (CTraceSink* sink = g_sinkHead; sink; sink = sink->m_pNext) {
        // Assertion lines reach every registered sink whatever its table says.
        if (module == kTraceAssertModule || sink->WantsModule(module))
            sink->Write(module, line);
    }
}

// One byte for each possible module number.
COutputSink::COutputSink() : CTraceSink(kTraceModuleCount) {}
