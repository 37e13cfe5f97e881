// The places of a service and the rule by which connections give way.
#include "platform/PlacesBeforeLogin.h"

#include <algorithm>
#include <utility>

#include "platform/Clock.h"

namespace platform {

namespace {

// Whether the connection is in the middle of its log-in: it awaits our answer, sent something a
// moment ago, or was given its first turn a moment ago.
template <class Holder>
bool InTheMiddleOfItsLogIn(const Holder& holder, std::uint64_t now) {
    const std::uint64_t moment = holder.spoke ? PlacesBeforeLogin::kMidLogInMs : PlacesBeforeLogin::kFreshTurnMs;
    return holder.awaitsAnswer || now - holder.silentSinceMs < moment;
}

}  // namespace

PlacesBeforeLogin::Place::Place(Place&& other) noexcept : m_shared(std::move(other.m_shared)), m_id(other.m_id) {}

PlacesBeforeLogin::Place& PlacesBeforeLogin::Place::operator=(Place&& other) noexcept {
    if (this != &other) {
        Release();
        m_shared = std::move(other.m_shared);
        m_id = other.m_id;
    }
    return *this;
}

void PlacesBeforeLogin::Place::Release() {
    if (m_shared == nullptr)
        return;
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        std::erase_if(m_shared->oldestFirst, [this](const Holder& holder) { return holder.id == m_id; });
    }
    m_shared.reset();
}

void PlacesBeforeLogin::Place::Change(const std::function<void(Holder&)>& change) {
    if (m_shared == nullptr)
        return;
    std::lock_guard<std::mutex> guard(m_shared->lock);
    for (Holder& holder : m_shared->oldestFirst) {
        if (holder.id == m_id)
            change(holder);
    }
}

void PlacesBeforeLogin::Place::Heard() {
    const std::uint64_t now = MonotonicMs();
    Change([now](Holder& holder) {
        holder.spoke = true;
        holder.awaitsAnswer = true;
        holder.silentSinceMs = now;
    });
}

void PlacesBeforeLogin::Place::Waiting() {
    const std::uint64_t now = MonotonicMs();
    Change([now](Holder& holder) {
        // A client that has said nothing yet is silent from the moment it has the turn.
        if (holder.awaitsAnswer && !holder.spoke)
            holder.silentSinceMs = now;
        holder.awaitsAnswer = false;
    });
}

void PlacesBeforeLogin::Place::LoggedIn() {
    const std::uint64_t now = MonotonicMs();
    Change([now](Holder& holder) {
        holder.loggedIn = true;
        holder.idleSinceMs = now;
    });
}

void PlacesBeforeLogin::Place::Transferring(bool now) {
    const std::uint64_t at = MonotonicMs();
    Change([now, at](Holder& holder) {
        holder.transferring = now;
        holder.idleSinceMs = at;
    });
}

void PlacesBeforeLogin::Place::GiveWayBy(GiveWay giveWay) {
    Change([&giveWay](Holder& holder) { holder.giveWay = std::move(giveWay); });
}

PlacesBeforeLogin::Admission PlacesBeforeLogin::Admit(std::uint32_t address, GiveWay giveWay) {
    const std::uint64_t now = MonotonicMs();
    std::lock_guard<std::mutex> guard(m_shared->lock);
    Admission admission;
    if (CountHeldLocked(address) >= m_rules.mostPerAddress) {
        admission.outcome = Outcome::AddressHoldsItsShare;
        return admission;
    }
    if (m_shared->oldestFirst.size() < m_rules.places) {
        admission.outcome = Outcome::Free;
        admission.place = AddLocked(address, std::move(giveWay), now);
        return admission;
    }
    const auto yielding = ChooseToGiveWayLocked(address, now);
    if (yielding == m_shared->oldestFirst.end())
        return admission;  // Full
    Holder displaced = std::move(*yielding);
    m_shared->oldestFirst.erase(yielding);
    displaced.giveWay();
    admission.outcome = Outcome::Displaced;
    admission.displacedAddress = displaced.address;
    admission.displacedLoggedIn = displaced.loggedIn;
    admission.place = AddLocked(address, std::move(giveWay), now);
    return admission;
}

std::uint32_t PlacesBeforeLogin::CountTaken() const {
    std::lock_guard<std::mutex> guard(m_shared->lock);
    return static_cast<std::uint32_t>(m_shared->oldestFirst.size());
}

std::uint32_t PlacesBeforeLogin::CountLoggedIn() const {
    std::lock_guard<std::mutex> guard(m_shared->lock);
    return static_cast<std::uint32_t>(std::count_if(m_shared->oldestFirst.begin(), m_shared->oldestFirst.end(),
                                                    [](const Holder& holder) { return holder.loggedIn; }));
}

std::uint32_t PlacesBeforeLogin::CountHeld(std::uint32_t address) const {
    std::lock_guard<std::mutex> guard(m_shared->lock);
    return CountHeldLocked(address);
}

std::uint32_t PlacesBeforeLogin::CountHeldLocked(std::uint32_t address) const {
    return static_cast<std::uint32_t>(
        std::count_if(m_shared->oldestFirst.begin(), m_shared->oldestFirst.end(),
                      [&](const Holder& holder) { return holder.address == address && CountsAgainstShare(holder); }));
}

PlacesBeforeLogin::Holders::iterator PlacesBeforeLogin::ChooseToGiveWayLocked(std::uint32_t newcomer,
                                                                              std::uint64_t now) {
    const auto silent = SilentLongestLocked(newcomer, now);
    if (silent != m_shared->oldestFirst.end() || !m_rules.anyoneMayLogIn)
        return silent;
    return MostIdleLocked(newcomer, now);
}

PlacesBeforeLogin::Holders::iterator PlacesBeforeLogin::SilentLongestLocked(std::uint32_t newcomer, std::uint64_t now) {
    Holders& holders = m_shared->oldestFirst;
    auto silentLongest = holders.end();
    for (auto each = holders.begin(); each != holders.end(); ++each) {
        if (each->loggedIn || each->address == newcomer || InTheMiddleOfItsLogIn(*each, now))
            continue;
        if (silentLongest == holders.end() || each->silentSinceMs < silentLongest->silentSinceMs)
            silentLongest = each;
    }
    return silentLongest;
}

PlacesBeforeLogin::Holders::iterator PlacesBeforeLogin::MostIdleLocked(std::uint32_t newcomer, std::uint64_t now) {
    Holders& holders = m_shared->oldestFirst;
    // Idle since its log-in, its last transfer or the last thing it sent, whichever came last.
    auto idleSince = [](const Holder& holder) { return std::max(holder.idleSinceMs, holder.silentSinceMs); };
    auto idlest = holders.end();
    for (auto each = holders.begin(); each != holders.end(); ++each) {
        if (!each->loggedIn || each->transferring || each->address == newcomer)
            continue;
        if (each->awaitsAnswer || now - each->idleSinceMs < kFreshTurnMs)
            continue;  // between its log-in (or a transfer) and what it came for
        if (idlest == holders.end() || idleSince(*each) < idleSince(*idlest))
            idlest = each;
    }
    return idlest;
}

PlacesBeforeLogin::Place PlacesBeforeLogin::AddLocked(std::uint32_t address, GiveWay giveWay, std::uint64_t now) {
    const std::uint64_t id = ++m_shared->lastId;
    Holder holder;
    holder.id = id;
    holder.address = address;
    holder.silentSinceMs = now;
    holder.giveWay = std::move(giveWay);
    m_shared->oldestFirst.push_back(std::move(holder));
    return Place(m_shared, id);
}

}  // namespace platform
