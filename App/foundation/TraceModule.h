// Trace modules: the numbered, named categories of trace lines, one per
// source file, linked into one process-wide list as their static objects are
// constructed.
//
// Threading: modules link themselves without a lock (an atomic list head), so
// construction is safe during static initialisation and later; the list may
// be walked from any thread.
#pragma once

#include <cstdint>

// Module numbers are below this.
inline constexpr uint32_t kTraceModuleCount = 100;

class CTraceModule {
public:
    // Links the module at the head of the module list. Modules are never
    // unlinked, so one lives for the rest of the process.
    CTraceModule(uint32_t number, const char* name);
    CTraceModule(const CTraceModule&) = delete;
    CTraceModule& operator=(const CTraceModule&) = delete;

    uint32_t Number() const { return m_number; }
    const char* Name() const { return m_name; }

private:
    friend const CTraceModule* TraceGetNextModule(const CTraceModule* module);

    CTraceModule* m_pNext = nullptr;
    uint32_t m_number;
    const char* m_name;
};

// The name of the first module in list order with that number, or null.
const char* TraceGetModuleName(uint32_t number);
// The most recently registered module, or null.
const CTraceModule* TraceGetFirstModule();
// The module after `module`, or null at the end or for a null argument.
const CTraceModule* TraceGetNextModule(const CTraceModule* module);
