// TimedLinesFixture: the fixture of the tests of lines said on a timer: an injected clock, and the
// lines of the error module and of the test's own module, read without their headers.
#pragma once

#include "foundation/Trace.h"
#include "platform/Clock.h"
#include "testing/TraceCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

class TimedLinesFixture : public ::testing::Test {
protected:
    explicit TimedLinesFixture(uint32_t module) : trace{kTraceErrorModule, module} {}

    // The captured lines after their header (its level letter kept): "e: text" or "i: text".
    std::vector<std::string> Lines() const {
        std::vector<std::string> texts;
        for (const std::string& line : trace.Lines())
            texts.push_back(line.substr(line.find(": ") - 1));
        return texts;
    }

    platform::FakeClock clock;
    platform::ScopedClock installed{clock};
    testing_support::TraceCapture trace;
};
