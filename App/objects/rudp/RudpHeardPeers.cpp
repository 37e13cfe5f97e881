// CRudpHeardPeers: the addresses of the peers this hub has heard of.
#include "objects/rudp/RudpHeardPeers.h"

#include "platform/Clock.h"

namespace {

uint32_t Now() { return static_cast<uint32_t>(platform::SystemMonotonicMs()); }

}  // namespace

void CRudpHeardPeers::SetLearned(const std::vector<uint32_t>& addresses) {
    std::lock_guard hold(m_lock);
    m_learned = std::unordered_set<uint32_t>(addresses.begin(), addresses.end());
}

void CRudpHeardPeers::Note(uint32_t address) {
    const uint32_t now = Now();
    std::lock_guard hold(m_lock);
    if (m_noted.size() >= kMaxNoted && m_noted.find(address) == m_noted.end()) {
        std::erase_if(m_noted,
                      [now](const auto& entry) { return platform::TickDiff(now, entry.second) >= kNotedForMs; });
        if (m_noted.size() >= kMaxNoted)
            return;
    }
    m_noted[address] = now;
}

bool CRudpHeardPeers::IsHeard(uint32_t address) const {
    const uint32_t now = Now();
    std::lock_guard hold(m_lock);
    if (m_learned.find(address) != m_learned.end())
        return true;
    const auto noted = m_noted.find(address);
    return noted != m_noted.end() && platform::TickDiff(now, noted->second) < kNotedForMs;
}

CRudpHeardPeers& RudpHeardPeers() {
    // Never destroyed: threads that stop only as the process ends (a process's own reply sender)
    // may still ask it then.
    static CRudpHeardPeers* const peers = new CRudpHeardPeers;
    return *peers;
}
