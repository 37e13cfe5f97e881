// Places held before log-in, per client address.
#include "platform/PlacesBeforeLogin.h"

#include <utility>

namespace platform {

PlacesBeforeLogin::Place::Place(Place&& other) noexcept
    : m_counts(std::move(other.m_counts)), m_address(other.m_address) {}

PlacesBeforeLogin::Place& PlacesBeforeLogin::Place::operator=(Place&& other) noexcept {
    if (this != &other) {
        Release();
        m_counts = std::move(other.m_counts);
        m_address = other.m_address;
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
    return Place(m_counts, address);
}

std::uint32_t PlacesBeforeLogin::CountHeld(std::uint32_t address) const {
    std::lock_guard<std::mutex> guard(m_counts->lock);
    const auto found = m_counts->held.find(address);
    return found != m_counts->held.end() ? found->second : 0;
}

}  // namespace platform
