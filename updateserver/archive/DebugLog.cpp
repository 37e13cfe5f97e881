// The "ARC2" debug log of the update server.
#include "updateserver/archive/DebugLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace archive {

namespace {

std::mutex g_logMutex;
// Null while the log is closed; DebugLine then writes nothing.
std::FILE* g_log = nullptr;  // guarded by g_logMutex

const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    // The later of the last '/' and the last '\' ends the folder part, so "src/a\b.cpp" gives
    // "b.cpp".
    const char* last = slash > backslash ? slash : backslash;
    return last ? last + 1 : path;
}

}  // namespace

void OpenDebugLogFromEnvironment() {
    const char* name = std::getenv("ARC2");
    if (!name || !*name)
        return;
    std::lock_guard lock(g_logMutex);
    // A second call keeps the file that is already open rather than opening another.
    if (!g_log)
        g_log = std::fopen(name, "a");
}

void CloseDebugLog() {
    std::lock_guard lock(g_logMutex);
    if (g_log)
        std::fclose(g_log);
    g_log = nullptr;
}

void DebugLine(const char* sourceFile, int line, const char* format, ...) {
    std::lock_guard lock(g_logMutex);
    if (!g_log)
        return;
    std::fprintf(g_log, "%s(%d): ", BaseName(sourceFile), line);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(g_log, format, arguments);
    va_end(arguments);
    // Each line is flushed at once, so the file holds every line written up to that point.
    std::fflush(g_log);
}

}  // namespace archive
