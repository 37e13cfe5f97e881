// Places held before log-in, per client address.
#include "platform/PlacesBeforeLogin.h"

#include <algorithm>
#include <utility>

#include "platform/Clock.h"

namespace platform {

PlacesBeforeLogin::Place::Place(Place&& other) noexcept
    : m_counts(std::move(other.m_counts)), m_address(other.m_address), m_id(other.m_id) {}

PlacesBeforeLogin::Place& PlacesBeforeLogin::Place::operator=(Place&& other) noexcept {
    if (this != &other) {
        Release();
        m_counts = std::move(other.m_counts);
        m_address = other.m_address;
        m_id = other.m_id;
    }
    return *this;
}

void PlacesBeforeLogin::Place::Release() {
    if (m_counts == nullptr)
        return;
    {
        std::lock_guard<std::mutex> guard(m_counts->lock);
        const auto found = m_counts->held.find(m_address);
        if (found != m_counts->held.end() && --found->second == 0)
            m_counts->held.erase(found);
        std::erase_if(m_counts->oldestFirst, [this](const Displaceable& entry) { return entry.id == m_id; });
    }
    m_counts.reset();
}

PlacesBeforeLogin::Place PlacesBeforeLogin::Take(std::uint32_t address) {
    std::lock_guard<std::mutex> guard(m_counts->lock);
    std::uint32_t& held = m_counts->held[address];
    if (held >= m_most) {
        if (held == 0)
            m_counts->held.erase(address);
        return Place();
    }
    ++held;
    return Place(m_counts, address, 0);
}

PlacesBeforeLogin::Place PlacesBeforeLogin::TakeDisplaceable(std::uint32_t address, GiveWay giveWay) {
    Place place = Take(address);
    if (!place.IsHeld())
        return place;
    std::lock_guard<std::mutex> guard(m_counts->lock);
    place.m_id = ++m_counts->lastId;
    m_counts->oldestFirst.push_back(Displaceable{place.m_id, address, std::move(giveWay)});
    return place;
}

bool PlacesBeforeLogin::DisplaceOldestFor(std::uint32_t address, const Place& newcomer) {
    const std::uint64_t now = MonotonicMs();
    std::lock_guard<std::mutex> guard(m_counts->lock);
    std::map<std::uint32_t, std::uint64_t>& barred = m_counts->barredUntilMs;
    std::erase_if(barred, [now](const auto& entry) { return entry.second <= now; });
    std::list<Displaceable>& waiting = m_counts->oldestFirst;
    const auto found = std::find_if(waiting.begin(), waiting.end(),
                                    [&newcomer](const Displaceable& entry) { return entry.id != newcomer.m_id; });
    if (barred.contains(address) || found == waiting.end())
        return false;
    Displaceable oldest = std::move(*found);
    waiting.erase(found);
    oldest.giveWay();
    if (barred.size() >= kMostBarred)
        barred.erase(std::min_element(barred.begin(), barred.end(),
                                      [](const auto& a, const auto& b) { return a.second < b.second; }));
    barred[oldest.address] = now + kBarMs;
    return true;
}

std::uint32_t PlacesBeforeLogin::CountHeld(std::uint32_t address) const {
    std::lock_guard<std::mutex> guard(m_counts->lock);
    const auto found = m_counts->held.find(address);
    return found != m_counts->held.end() ? found->second : 0;
}

}  // namespace platform
