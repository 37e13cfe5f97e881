// The library's exported entry points, and what loading the library does.
#include "reporter/Quibb.h"

#include "reporter/CrashHandlers.h"
#include "reporter/Reports.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Loading the library installs the handlers, before any static constructor
// of the program runs, and closes the last module file at exit.
[[gnu::constructor]] void LoadLibrary() {
    quibb::InstallCrashHandlers();
    std::atexit(quibb::CloseModuleFiles);
}

}  // namespace

extern "C" QuibbFilter InitStackTraceLibrary(void) { return quibb::InstallCrashHandlers(); }

// Kept out of line with its own frame: the walk starts from this frame, so
// that the first address reported is the return into the caller.
extern "C" [[gnu::noinline]] void VerboseAssert(const char* file, int32_t line) {
    quibb::ReportAssertion(file, line, reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
}
