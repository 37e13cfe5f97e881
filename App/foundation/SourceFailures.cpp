// CSourceFailures: a repeated failure per source, in a bounded table.
#include "foundation/SourceFailures.h"

namespace {

constexpr char kFromOthers[] = " from other sources";

}  // namespace

void CSourceFailures::Failed(uint32_t source, const char* file, uint32_t line, const char* text) {
    std::lock_guard hold(m_lock);
    auto found = m_failing.find(source);
    // A new source gets its own entry only while fewer than 16 are kept; the 17th distinct failing
    // source finds none and is counted in the shared m_others.
    if (found == m_failing.end() && m_failing.size() < kMostSources)
        found = m_failing.try_emplace(source).first;
    if (found != m_failing.end()) {
        found->second.Failed(file, line, text);
        return;
    }
    m_others.Failed(file, line, text, kFromOthers);
}

void CSourceFailures::Succeeded(uint32_t source, uint32_t module, const char* file, uint32_t line, const char* text) {
    std::lock_guard hold(m_lock);
    const auto found = m_failing.find(source);
    if (found == m_failing.end()) {
        // Any source outside the table clears the shared entry, including one that never failed.
        m_others.Succeeded(module, file, line, text);
        return;
    }
    found->second.Succeeded(module, file, line, text);
    // Erasing frees the slot for another source, so a source that fails again later starts a new
    // entry.
    m_failing.erase(found);
}

void CSourceFailures::Forget(uint32_t source) {
    std::lock_guard hold(m_lock);
    m_failing.erase(source);
}

size_t CSourceFailures::GetFailingCount() const {
    std::lock_guard hold(m_lock);
    return m_failing.size();
}
