// How a trace line that outside input can trigger is traced, per source.
#include "foundation/OutsideInputLine.h"

#include <cstdarg>
#include <cstdio>

#include "platform/Clock.h"
#include "platform/FormatText.h"

constinit std::atomic<uint64_t> COutsideInputLine::s_generation{0};

void COutsideInputLine::ForgetAllSources() { s_generation.fetch_add(1); }

COutsideInputLine::SSaying COutsideInputLine::Note(uint32_t source) {
    const uint64_t now = platform::MonotonicMs();
    std::lock_guard<std::mutex> guard(m_lock);
    const uint64_t generation = s_generation.load();
    if (generation != m_generation) {
        m_generation = generation;
        m_sources = {};
        m_others = SSource{};
    }
    SSource* entry = FindLocked(source);
    if (entry != nullptr)
        return CountLocked(*entry, now);
    entry = AdmitLocked(source, now);
    if (entry != nullptr)
        return CountLocked(*entry, now);
    SSaying saying = CountLocked(m_others, now);
    saying.otherSources = true;
    return saying;
}

COutsideInputLine::SSource* COutsideInputLine::FindLocked(uint32_t source) {
    for (SSource& entry : m_sources) {
        if (entry.inUse && entry.address == source)
            return &entry;
    }
    return nullptr;
}

// A free entry for a new source, or the one of a source whose minute is over (its uncounted times
// go to the other sources); none when every source is within its minute. The entry is not in use
// yet: its first line starts its minute.
COutsideInputLine::SSource* COutsideInputLine::AdmitLocked(uint32_t source, uint64_t now) {
    for (SSource& entry : m_sources) {
        if (entry.inUse && now - entry.minuteStartMs < CRepeatedFailure::kReportIntervalMs)
            continue;
        m_others.sinceLine += entry.sinceLine;
        entry = SSource{};
        entry.address = source;
        return &entry;
    }
    return nullptr;
}

COutsideInputLine::SSaying COutsideInputLine::CountLocked(SSource& entry, uint64_t now) const {
    ++entry.sinceLine;
    const bool minuteOver = !entry.inUse || now - entry.minuteStartMs >= CRepeatedFailure::kReportIntervalMs;
    if (!minuteOver && entry.saidInMinute >= m_linesPerMinute)
        return SSaying{};
    const SSaying saying{true, entry.sinceLine, false};
    if (minuteOver) {
        entry.inUse = true;
        entry.minuteStartMs = now;
        entry.saidInMinute = 0;
    }
    ++entry.saidInMinute;
    entry.sinceLine = 0;
    return saying;
}

namespace {

// What follows the count of the line's sources.
const char* FromText(const COutsideInputLine::SSaying& saying) {
    return saying.otherSources ? " from other sources" : "";
}

}  // namespace

std::string OutsideInputText(const COutsideInputLine::SSaying& saying, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string text = FormatTextV(format, arguments);
    va_end(arguments);
    return TextWithCount(text.c_str(), saying.count, FromText(saying));
}

void TraceOutsideInputLine(uint32_t module, const char* file, uint32_t line, const COutsideInputLine::SSaying& saying,
                           const char* format, ...) {
    char text[kTraceLineSize];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    TraceRepeatedText(module, file, line, text, saying.count, FromText(saying));
}
