// CFarLineStates: far lines' states asked off the pump, and counted with their last answers.
#include "calls/FarLineStates.h"

#include <utility>

namespace {

// Idle is checked first; a line that is neither idle nor in use is Neither.
CFarLineStates::State Ask(const HPhoneLineBase& line) {
    if (line.IsIdle())
        return CFarLineStates::State::Idle;
    return line.InUse() ? CFarLineStates::State::InUse : CFarLineStates::State::Neither;
}

}  // namespace

CFarLineStates::CFarLineStates(std::function<void()> changed) : m_changed(std::move(changed)) {}

CFarLineStates::~CFarLineStates() { Stop(); }

void CFarLineStates::BeginRound() { ++m_nRound; }

CFarLineStates::State CFarLineStates::Of(const HPhoneLineBase& line) {
    // Lines of this hub are asked at once, without the lock or an entry.
    if (line.GetBody()->IsLocal())
        return Ask(line);
    std::lock_guard hold(m_lock);
    if (m_bStopped)
        return State::Unanswered;
    auto found = m_lines.find(line.GetBody());
    if (found == m_lines.end())
        found = m_lines.emplace(line.GetBody(), Entry{line, ++m_nLastSerial}).first;
    Entry& entry = found->second;
    // A far line is queued at most once a round and never while an ask is under way: with m_nRound
    // 5 and askedRound 5 nothing is queued until BeginRound makes it 6.
    if (!entry.asking && entry.askedRound != m_nRound) {
        entry.asking = true;
        entry.askedRound = m_nRound;
        m_workers.Add(line.GetBody()->GetHostId(), [this, line, serial = entry.serial] { AskFar(line, serial); });
    }
    return entry.state;
}

void CFarLineStates::AskFar(const HPhoneLineBase& line, uint64_t serial) {
    const State state = Ask(line);
    {
        std::lock_guard hold(m_lock);
        const auto found = m_lines.find(line.GetBody());
        // An entry that was forgotten, or forgotten and bound again under a new serial, drops this
        // answer; an unchanged answer posts nothing.
        if (found == m_lines.end() || found->second.serial != serial)
            return;
        Entry& entry = found->second;
        entry.asking = false;
        if (entry.state == state)
            return;
        entry.state = state;
        m_changedLines.push_back(entry.line);
        // Only the first change since the last TakeChanged calls m_changed, outside the lock;
        // later changes only join the list.
        if (std::exchange(m_bChangePosted, true))
            return;
    }
    m_changed();
}

std::vector<HPhoneLineBase> CFarLineStates::TakeChanged() {
    std::lock_guard hold(m_lock);
    m_bChangePosted = false;
    return std::exchange(m_changedLines, {});
}

void CFarLineStates::Forget(const HPhoneLineBase& line) {
    Entry forgotten;
    std::lock_guard hold(m_lock);
    const auto found = m_lines.find(line.GetBody());
    if (found == m_lines.end())
        return;
    // The line's reference here goes after the lock, with `forgotten`.
    forgotten = std::move(found->second);
    m_lines.erase(found);
}

void CFarLineStates::Stop() {
    {
        std::lock_guard hold(m_lock);
        m_bStopped = true;
    }
    // The workers are stopped without the lock, as asks under way take it in AskFar; m_bStopped,
    // set first, keeps Of from queuing more asks meanwhile.
    m_workers.Stop();
    std::map<const CNetObj*, Entry> forgotten;
    std::vector<HPhoneLineBase> changed;
    // The swapped-out entries are declared before hold, so their handles are released after the
    // lock is released.
    std::lock_guard hold(m_lock);
    forgotten.swap(m_lines);
    changed.swap(m_changedLines);
    m_bChangePosted = false;
}
