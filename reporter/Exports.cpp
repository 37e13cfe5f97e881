// The library's exported entry points.
#include "reporter/Quibb.h"

#include <cstdio>
#include <cstdlib>

extern "C" QuibbFilter InitStackTraceLibrary(void) {
    return nullptr;
}

extern "C" void VerboseAssert(const char* file, int32_t line) {
    std::fprintf(stderr, "ASSERTION FAILED\r\n  File: %s\r\n  Line: %ld\r\n", file, static_cast<long>(line));
    std::exit(1);
}
