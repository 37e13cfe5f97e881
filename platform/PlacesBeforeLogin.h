// The places of one service that connections hold before they have logged in,
// counted per client address, so that one address cannot fill a service with
// connections that never log in: it holds at most a set number of them (half
// of the service's places for the consoles) until one logs in.
//
// A connection keeps its Place from its accept until it logs in or ends;
// letting go of it (Release, or destroying it) gives the place back. A Place
// may outlive the PlacesBeforeLogin it came from.
//
// Threading: Take, CountHeld and a Place's Release may be called from any
// thread; one Place is used by one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace platform {

class PlacesBeforeLogin {
    struct Counts {
        std::mutex lock;
        std::map<std::uint32_t, std::uint32_t> held;  // guarded by lock; no entry holds 0
    };

public:
    class Place {
    public:
        Place() = default;
        Place(Place&& other) noexcept;
        Place& operator=(Place&& other) noexcept;
        ~Place() { Release(); }

        // Gives the place back; nothing when it holds none.
        void Release();
        [[nodiscard]] bool IsHeld() const { return m_counts != nullptr; }

    private:
        friend class PlacesBeforeLogin;
        Place(std::shared_ptr<Counts> counts, std::uint32_t address) : m_counts(std::move(counts)), m_address(address) {}

        std::shared_ptr<Counts> m_counts;
        std::uint32_t m_address = 0;
    };

    // Half of a service's places, and at least one.
    [[nodiscard]] static constexpr std::uint32_t HalfOf(std::uint32_t places) { return places < 2 ? 1 : places / 2; }

    explicit PlacesBeforeLogin(std::uint32_t mostPerAddress) : m_most(mostPerAddress) {}

    // A place for a new connection from the address (host order); one that
    // holds none when the address holds its most already.
    [[nodiscard]] Place Take(std::uint32_t address);
    // The places the address holds now.
    [[nodiscard]] std::uint32_t CountHeld(std::uint32_t address) const;

private:
    const std::uint32_t m_most;
    const std::shared_ptr<Counts> m_counts = std::make_shared<Counts>();
};

}  // namespace platform
