// CLogFileSink: the trace sink that writes trace lines and console command
// output into a daily log file. The command-repeat thread owns one, opened on
// the log folder; the console's log commands choose its modules, all off at
// first.
//
// Threading: Write arrives on any tracing thread under the trace lock; Puts
// and Printf come from the command-repeat thread; the log file's own lock
// keeps them apart. Open and Close belong to the owner's thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/LogFile.h"
#include "foundation/TraceSink.h"

class CLogFileSink : public COutputSink {
public:
    static constexpr int32_t kDaysToKeep = 30;
    static constexpr size_t kPrintfSize = 512;

    CLogFileSink() = default;
    ~CLogFileSink() override;

    void Write(uint32_t module, const char* line) override;
    // Each writes into the log file and answers true.
    bool Puts(const char* text) override;
    // Formats into 512 bytes (a longer text is cut).
    bool Printf(const char* format, ...) override __attribute__((format(printf, 2, 3)));

    // Opens the day's "YYYY-MM-DD.log" in `folder` (30 days kept) and, on
    // success, registers the sink with the trace facility.
    [[nodiscard]] bool Open(const char* folder);
    // Unregisters the sink and closes the file.
    void Close();
    void SetSizeLimit(uint32_t bytes);

    const CLogFile& File() const { return m_file; }

private:
    CLogFile m_file;
    std::atomic<bool> m_opened{false};
};
