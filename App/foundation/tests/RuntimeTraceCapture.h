// A trace sink for the runtime tests: registered for its lifetime with the
// given modules on, it keeps every line it receives (assertion lines reach it
// whatever its modules).
#pragma once

#include "testing/TraceCapture.h"

#include <cstddef>
#include <string>

class CRuntimeTraceCapture : public testing_support::TraceCapture {
public:
    using TraceCapture::TraceCapture;

    // Adds a line of the test's own, to see the order of events among the trace lines.
    void Mark(const std::string& text) { Write(0, text.c_str()); }

    // The lines that end with the text, header stripped.
    size_t CountEndingWith(const std::string& text) const {
        size_t count = 0;
        for (const std::string& line : Lines())
            count += line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0;
        return count;
    }
};
