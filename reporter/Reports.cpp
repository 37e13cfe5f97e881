// Composing and writing the reports.
#include "reporter/Reports.h"

#include "platform/EventLog.h"
#include "reporter/ExceptionCodes.h"
#include "reporter/ModuleReader.h"
#include "reporter/NeverDestroyed.h"
#include "reporter/ReportLock.h"
#include "reporter/ReportText.h"
#include "reporter/StackWalk.h"

#include <unistd.h>
#include <cerrno>
#include <cstdlib>

namespace quibb {

namespace {

// All report state is process-wide and guarded by g_lock.
constinit ReportLock g_lock;
constinit ReportText g_text;
constinit NeverDestroyed<ModuleReader> g_modules;

constexpr const char* kSeparator = "------------------------------------------------------------------\r\n";

void AppendCallStack(std::uintptr_t framePointer, std::uintptr_t firstAddress) {
    g_text.Append("%s", kSeparator);
    WalkStack(g_text, g_modules.Get(), framePointer, firstAddress);
    g_text.Append("%s", kSeparator);
}

// Writes the text as one event; on failure the text says so. True when the
// event log took it.
bool WriteEvent(std::uint16_t category, std::uint32_t eventId) {
    platform::EventSource source;
    if (source.Register(kEventSource) && source.Report(platform::EventType::Error, category, eventId, g_text.Text()))
        return true;
    g_text.Append("\nUnable to write to event log!\n");
    return false;
}

void WriteToConsole() {
    const char* data = g_text.Text();
    std::size_t length = g_text.Length();
    while (length > 0) {
        ssize_t written = write(STDERR_FILENO, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        length -= static_cast<std::size_t>(written);
    }
}

// There is no dialog on this platform: the text goes to stderr instead, and
// the process takes the dialog's "OK" path. A report that the event log
// refused goes to stderr in any case, so that it is not lost.
void Deliver(std::uint16_t category, std::uint32_t eventId) {
    bool logged = WriteEvent(category, eventId);
    if (!logged || ReportToConsoleRequested())
        WriteToConsole();
}

}  // namespace

bool ReportToConsoleRequested() {
    const char* value = std::getenv("QUIBB");
    if (value == nullptr)
        return false;
    while (*value == ' ' || (*value >= '\t' && *value <= '\r'))
        ++value;
    if (*value == '+' || *value == '-')
        ++value;
    for (; *value >= '0' && *value <= '9'; ++value) {
        if (*value != '0')
            return true;
    }
    return false;
}

void ReportException(std::uint32_t code, std::uintptr_t framePointer, std::uintptr_t firstAddress) {
    ReportLockScope lock(g_lock);
    g_text.Reset();
    g_text.Append("Unhandled Exception\r\n  Code: %x\r\n", code);
    const char* name = ExceptionName(code);
    if (name != nullptr)
        g_text.Append("  Description: %s\r\n", name);
    else
        g_text.Append("  Description unavailable\r\n");
    g_text.Append("\r\nCall stack:\r\n");
    AppendCallStack(framePointer, firstAddress);
    Deliver(kExceptionCategory, kExceptionEventId);
}

void ReportAssertion(const char* file, std::int32_t line, std::uintptr_t framePointer) {
    g_lock.Enter();
    g_text.Reset();
    g_text.Append("ASSERTION FAILED\r\n  File: %s\r\n  Line: %ld\r\n\r\n", file, static_cast<long>(line));
    g_text.Append("Call stack:\r\n");
    AppendCallStack(framePointer, 0);
    Deliver(kAssertionCategory, kAssertionEventId);
    std::exit(1);
}

void CloseModuleFiles() {
    ReportLockScope lock(g_lock);
    g_modules.Get().Close();
}

}  // namespace quibb
