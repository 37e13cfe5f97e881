// CFarStudioBinds: far studios' numbers asked off the pump until they come back.
#include "calls/FarStudioBinds.h"

#include "calls/Application.h"
#include "objects/proxies/StudioProxy.h"

// m_pAsking is made from the start, so an Ask before any Stop always has an asking to add to.
CFarStudioBinds::CFarStudioBinds() : m_pAsking(MakeAsking()) {}

std::unique_ptr<CFarStudioBinds::Asking> CFarStudioBinds::MakeAsking() {
    // The three functions are the ask itself (AskFar, whose false means try again next period),
    // the post of the studio to the line manager once it answered, and the studio's host id.
    Asking::Functions functions{[this](const FarAsk& ask) { return AskFar(ask); },
                                [](const FarAsk& ask) {
                                    // With no application left, nothing is posted and the numbers
                                    // stay until the studio is forgotten or Stop.
                                    if (CApplication* application = GetApplication())
                                        application->PhLineEvent(ask.studio, MSG_FAR_STUDIO_NUMBERS);
                                },
                                [](const FarAsk& ask) { return ask.studio.GetBody()->GetHostId(); }};
    return std::make_unique<Asking>("FarStudioBinds", std::move(functions), kPeriodMs);
}

void CFarStudioBinds::Ask(const HStudioBase& studio) {
    // A waiting studio keeps its serial and its one ask, so asking it again adds nothing.
    if (IsWaiting(studio))
        return;
    // Serials only grow on the pump: a studio asked with serial 4, forgotten and asked again gets
    // 5, so what the ask with 4 brings back no longer matches.
    const FarAsk ask{studio, ++m_nLastSerial};
    {
        std::lock_guard hold(m_lock);
        // The entry is made before the ask is added, so a worker that answers at once finds it
        // with the matching serial instead of dropping the numbers.
        m_waiting.emplace(studio.GetBody(), Waiting{studio, ask.serial, std::nullopt});
    }
    m_pAsking->Add(ask);
}

void CFarStudioBinds::Forget(const HStudioBase& studio) {
    // Queued asks go first; an ask already on a worker may still answer, but AskFar will then find
    // no entry.
    m_pAsking->RemoveIf([&studio](const FarAsk& each) { return each.studio == studio; });
    Waiting forgotten;
    std::lock_guard hold(m_lock);
    const auto found = m_waiting.find(studio.GetBody());
    if (found == m_waiting.end())
        return;
    // The studio's last reference may go here: after the lock, with `forgotten`.
    forgotten = std::move(found->second);
    m_waiting.erase(found);
}

std::optional<std::vector<StudioNumber>> CFarStudioBinds::TakeNumbers(const HStudioBase& studio) {
    std::lock_guard hold(m_lock);
    const auto found = m_waiting.find(studio.GetBody());
    // Numbers not back yet: nothing is taken and the studio keeps waiting.
    if (found == m_waiting.end() || !found->second.numbers)
        return std::nullopt;
    std::optional<std::vector<StudioNumber>> numbers = std::move(found->second.numbers);
    // Once taken, the studio waits no more, so a later Ask starts a new ask with a new serial.
    m_waiting.erase(found);
    return numbers;
}

bool CFarStudioBinds::IsWaiting(const HStudioBase& studio) const {
    std::lock_guard hold(m_lock);
    return m_waiting.count(studio.GetBody()) != 0;
}

size_t CFarStudioBinds::GetWaitingCount() const {
    std::lock_guard hold(m_lock);
    return m_waiting.size();
}

void CFarStudioBinds::Stop() {
    // The old asking is destroyed when replaced, and a fresh one is in place for any later Ask.
    m_pAsking = MakeAsking();
    std::map<const CNetObj*, Waiting> forgotten;
    std::lock_guard hold(m_lock);
    // `forgotten` was declared before the lock, so the held studios are released only after the
    // lock is.
    forgotten.swap(m_waiting);
}

bool CFarStudioBinds::AskFar(const FarAsk& ask) {
    // The body is taken to be a CStudioProxy: only far studios may be given to Ask.
    auto* proxy = static_cast<CStudioProxy*>(ask.studio.GetBody());
    const std::optional<int32_t> count = proxy->FetchPhoneNumberCount();
    // No count from the far hub: false, so the studio is asked again next period.
    if (!count)
        return false;
    // The numbers are read before the lock is taken, so the lock is never held across the proxy.
    std::vector<StudioNumber> numbers = ReadStudioNumbers(*proxy, *count);
    std::lock_guard hold(m_lock);
    const auto found = m_waiting.find(ask.studio.GetBody());
    // A serial that differs means the studio was forgotten and asked again; the numbers are
    // dropped but true still ends this ask.
    if (found != m_waiting.end() && found->second.serial == ask.serial)
        found->second.numbers = std::move(numbers);
    return true;
}
