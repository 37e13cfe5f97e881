// Trace sinks: destinations of trace lines (a log file, a console session),
// each with its own on/off byte per trace module.
//
// Threading: Write is called on whatever thread writes a trace line, with the
// trace lock held; it must not write trace lines itself and must not wait for
// a thread that may be tracing. EnableModule, Register and Unregister may be
// called from any thread (they take the trace lock). A derived sink must
// Unregister in its own destructor, before its own members go.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

class CTraceSink {
public:
    // A sink with `tableSize` module bytes, all off, not registered.
    explicit CTraceSink(uint32_t tableSize);
    virtual ~CTraceSink();
    CTraceSink(const CTraceSink&) = delete;
    CTraceSink& operator=(const CTraceSink&) = delete;

    // Receives one finished line (header, text and the caller's own line end)
    // and the module it was written for (0xFFFFFFFF for an assertion line).
    virtual void Write(uint32_t module, const char* line) = 0;

    // The module's byte; an out-of-range module writes the assertion line
    // and answers false.
    bool IsModuleEnabled(uint32_t module) const;
    // Sets the module's byte; the level counters follow while registered.
    // An out-of-range module writes the assertion line and changes nothing.
    void EnableModule(uint32_t module, bool on);
    // Adds the sink to the ones that receive lines; idempotent.
    void Register();
    // Takes the sink out again; idempotent.
    void Unregister();
    bool IsRegistered() const { return m_registered.load(std::memory_order_relaxed); }

private:
    friend void TraceDeliverLine(uint32_t module, const char* line);

    bool WantsModule(uint32_t module) const;

    CTraceSink* m_pPrev = nullptr;  // guarded by the trace lock
    CTraceSink* m_pNext = nullptr;  // guarded by the trace lock
    const uint32_t m_tableSize;
    const std::unique_ptr<std::atomic<uint8_t>[]> m_table;
    std::atomic<bool> m_registered{false};  // changed under the trace lock
};

// A sink into which console commands can also write plain text, so that
// their output lands beside the trace lines (a log file, a console session).
class COutputSink : public CTraceSink {
public:
    COutputSink();

    virtual bool Puts(const char* text) = 0;
    virtual bool Printf(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};
