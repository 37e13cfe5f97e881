// The places of a service and the rule by which connections give way.
#include "platform/PlacesBeforeLogin.h"

#include <algorithm>
#include <utility>

#include "platform/Clock.h"

namespace platform {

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
        admission.place = AddLocked(address, std::move(giveWay));
        return admission;
    }
    const auto yielding = MayDisplaceLocked(address, now) ? ChooseToGiveWayLocked() : m_shared->oldestFirst.end();
    if (yielding == m_shared->oldestFirst.end())
        return admission;  // Full
    Holder displaced = std::move(*yielding);
    m_shared->oldestFirst.erase(yielding);
    displaced.giveWay();
    BarLocked(displaced.address, now);
    admission.outcome = Outcome::Displaced;
    admission.displacedAddress = displaced.address;
    admission.displacedLoggedIn = displaced.loggedIn;
    admission.place = AddLocked(address, std::move(giveWay));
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

std::list<PlacesBeforeLogin::Holder>::iterator PlacesBeforeLogin::ChooseToGiveWayLocked() {
    const auto oldest = OldestOfTheMostHoldingLocked();
    if (oldest != m_shared->oldestFirst.end() || !m_rules.anyoneMayLogIn)
        return oldest;
    return MostIdleLocked();
}

std::list<PlacesBeforeLogin::Holder>::iterator PlacesBeforeLogin::OldestOfTheMostHoldingLocked() {
    std::list<Holder>& holders = m_shared->oldestFirst;
    std::map<std::uint32_t, std::uint32_t> waiting;  // connections not logged in, per address
    std::uint32_t most = 0;
    for (const Holder& holder : holders) {
        if (!holder.loggedIn)
            most = std::max(most, ++waiting[holder.address]);
    }
    // The holders stand in the order of their arrival: the first found is the oldest.
    return std::find_if(holders.begin(), holders.end(),
                        [&](const Holder& holder) { return !holder.loggedIn && waiting[holder.address] == most; });
}

std::list<PlacesBeforeLogin::Holder>::iterator PlacesBeforeLogin::MostIdleLocked() {
    std::list<Holder>& holders = m_shared->oldestFirst;
    auto idlest = holders.end();
    for (auto each = holders.begin(); each != holders.end(); ++each) {
        if (each->transferring)
            continue;
        if (idlest == holders.end() || each->idleSinceMs < idlest->idleSinceMs)
            idlest = each;
    }
    return idlest;
}

bool PlacesBeforeLogin::MayDisplaceLocked(std::uint32_t address, std::uint64_t now) {
    std::erase_if(m_shared->barredUntilMs, [now](const auto& entry) { return entry.second <= now; });
    return !m_shared->barredUntilMs.contains(address);
}

void PlacesBeforeLogin::BarLocked(std::uint32_t address, std::uint64_t now) {
    std::map<std::uint32_t, std::uint64_t>& barred = m_shared->barredUntilMs;
    if (barred.size() >= kMostBarred && !barred.contains(address))
        barred.erase(std::min_element(barred.begin(), barred.end(),
                                      [](const auto& a, const auto& b) { return a.second < b.second; }));
    barred[address] = now + kBarMs;
}

PlacesBeforeLogin::Place PlacesBeforeLogin::AddLocked(std::uint32_t address, GiveWay giveWay) {
    const std::uint64_t id = ++m_shared->lastId;
    m_shared->oldestFirst.push_back(Holder{id, address, false, false, 0, std::move(giveWay)});
    return Place(m_shared, id);
}

}  // namespace platform
