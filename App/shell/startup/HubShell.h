// The hub's shell as a terminal program: the version on the first line, the log view on standard
// output (one trace line a line), the hub's main thread started at once, and SIGINT or SIGTERM as
// the window's close, which sets the stop flag and waits for the orderly teardown.
#pragma once

#include "foundation/TraceSink.h"
#include "shell/startup/HubStartParams.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

// The log view: every line of the enabled trace modules, cut at its first line feed, as one line
// of the stream.
class CLogView final : public CTraceSink {
public:
    static constexpr size_t kLineSize = 1024;

    // Registers itself with module 0 (the error lines) and the modules given enabled.
    CLogView(std::FILE* stream, const std::vector<uint32_t>& modules);
    ~CLogView() override;

    void Write(uint32_t module, const char* line) override;

private:
    std::FILE* const m_pStream;
    std::mutex m_lock;  // keeps lines whole when several threads trace
};

// Blocks the stop signals (so that every thread the hub starts inherits the block), prints the
// version line, runs the hub's main thread until SIGINT or SIGTERM arrives, and returns once the
// teardown is done; the exit status (0).
int RunHubShell(CHubStartParams& params, const std::vector<uint32_t>& traceModules);
