// How the lines of a log that a client's input writes are told apart by source and text.
#include "foundation/OutsideInputTexts.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "foundation/RepeatedFailure.h"
#include "platform/Clock.h"
#include "platform/Socket.h"

COutsideInputTexts::SSaying COutsideInputTexts::Note(uint32_t source, std::string_view text) {
    const uint64_t now = platform::MonotonicMs();
    std::lock_guard<std::mutex> guard(m_lock);
    const uint64_t generation = COutsideInputLine::Generation();
    if (generation != m_generation) {
        m_generation = generation;
        m_sources = {};
        m_others = SSource{};
    }
    bool otherSources = false;
    SSource& entry = EntryLocked(source, now, otherSources);
    SSaying saying = NoteLocked(entry, text, now);
    saying.otherSources = otherSources;
    return saying;
}

// The source's entry: its own, a free one, or one whose minute is over (what it had not said goes
// to the other sources); the entry of the other sources when every one is within its minute.
COutsideInputTexts::SSource& COutsideInputTexts::EntryLocked(uint32_t source, uint64_t now, bool& otherSources) {
    for (SSource& entry : m_sources) {
        if (entry.inUse && entry.address == source)
            return entry;
    }
    for (SSource& entry : m_sources) {
        if (entry.inUse && now - entry.minuteStartMs < CRepeatedFailure::kReportIntervalMs)
            continue;
        m_others.overBudget += NotSaid(entry);
        entry = SSource{};
        entry.address = source;
        return entry;
    }
    otherSources = true;
    return m_others;
}

COutsideInputTexts::SSaying COutsideInputTexts::NoteLocked(SSource& entry, std::string_view text, uint64_t now) {
    const size_t hash = std::hash<std::string_view>{}(text);
    auto known = std::find_if(entry.texts.begin(), entry.texts.end(),
                              [hash](const SText& said) { return said.hash == hash; });
    SSaying saying;
    if (!entry.inUse || now - entry.minuteStartMs >= CRepeatedFailure::kReportIntervalMs) {
        // A new minute: this text is said with its count, the rest of the last minute in one line.
        const uint64_t sinceLine = known != entry.texts.end() ? known->sinceLine : 0;
        saying.notSaid = NotSaid(entry) - sinceLine;
        saying.count = sinceLine;
        entry.inUse = true;
        entry.minuteStartMs = now;
        entry.bytesInMinute = 0;
        entry.overBudget = 0;
        entry.texts.clear();
        known = entry.texts.end();
    }
    if (known != entry.texts.end()) {
        ++known->sinceLine;
        return saying;
    }
    if (entry.bytesInMinute + text.size() > kBudgetBytes || entry.texts.size() >= kMostTexts) {
        entry.overBudget += 1 + saying.count;
        saying.count = 0;
        return saying;
    }
    entry.bytesInMinute += text.size();
    entry.texts.push_back(SText{hash, 0});
    saying.say = true;
    ++saying.count;
    return saying;
}

uint64_t COutsideInputTexts::NotSaid(const SSource& entry) {
    uint64_t notSaid = entry.overBudget;
    for (const SText& text : entry.texts)
        notSaid += text.sinceLine;
    return notSaid;
}

std::vector<std::string> OutsideInputTextsLines(const COutsideInputTexts::SSaying& saying, uint32_t source,
                                                const std::string& text) {
    std::vector<std::string> lines;
    if (saying.notSaid > 0) {
        char notSaid[128];
        std::snprintf(notSaid, sizeof notSaid, "%s: %llu more lines in the last minute\n",
                      saying.otherSources ? "Other sources" : platform::DottedAddress(source).c_str(),
                      static_cast<unsigned long long>(saying.notSaid));
        lines.emplace_back(notSaid);
    }
    if (saying.say)
        lines.push_back(TextWithCount(text.c_str(), saying.count, saying.otherSources ? " from other sources" : ""));
    return lines;
}
