// The places of one service that connections hold before they have logged in,
// counted per client address, so that one address cannot fill a service with
// connections that never log in: it holds at most a set number of them (half
// of the service's places for the consoles) until one logs in.
//
// A connection keeps its Place from its accept until it logs in or ends;
// letting go of it (Release, or destroying it) gives the place back. A Place
// may outlive the PlacesBeforeLogin it came from.
//
// When every place of a service is taken, a new connection displaces the
// oldest one that has not logged in (DisplaceOldestFor): that one is told to
// give way, and its address may not displace others for a minute, so that an
// address that reopens its connections as they close cannot push out the one
// that displaced it; holding places costs it a connection rate, not a handful
// of sockets.
//
// Threading: Take, TakeDisplaceable, DisplaceOldestFor, CountHeld and a
// Place's Release may be called from any thread; one Place is used by one
// thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>

namespace platform {

class PlacesBeforeLogin {
public:
    // How a connection gives way when a newer one displaces it: it shuts its
    // socket, so that its session ends at its next read. Called with the lock
    // of the places held, so it must not block.
    using GiveWay = std::function<void()>;

private:
    struct Displaceable {
        std::uint64_t id = 0;
        std::uint32_t address = 0;
        GiveWay giveWay;
    };
    struct Counts {
        std::mutex lock;
        std::map<std::uint32_t, std::uint32_t> held;  // guarded by lock; no entry holds 0
        std::list<Displaceable> oldestFirst;          // guarded by lock
        std::map<std::uint32_t, std::uint64_t> barredUntilMs;  // guarded by lock
        std::uint64_t lastId = 0;                              // guarded by lock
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
        Place(std::shared_ptr<Counts> counts, std::uint32_t address, std::uint64_t id)
            : m_counts(std::move(counts)), m_address(address), m_id(id) {}

        std::shared_ptr<Counts> m_counts;
        std::uint32_t m_address = 0;
        std::uint64_t m_id = 0;  // its entry among the displaceable ones; 0 for none
    };

    // How long an address whose connection was displaced may not displace others.
    static constexpr std::uint64_t kBarMs = 60000;
    // The most addresses barred at once; beyond it the one barred first is let go.
    static constexpr std::size_t kMostBarred = 256;

    // Half of a service's places, and at least one.
    [[nodiscard]] static constexpr std::uint32_t HalfOf(std::uint32_t places) { return places < 2 ? 1 : places / 2; }

    explicit PlacesBeforeLogin(std::uint32_t mostPerAddress) : m_most(mostPerAddress) {}

    // A place for a new connection from the address (host order); one that
    // holds none when the address holds its most already.
    [[nodiscard]] Place Take(std::uint32_t address);
    // A place as Take gives it, whose connection DisplaceOldestFor may tell
    // through `giveWay` to give it up while it holds it.
    [[nodiscard]] Place TakeDisplaceable(std::uint32_t address, GiveWay giveWay);
    // For a new connection from the address (holding `newcomer`, its own
    // place, or none) when every place of the service is taken: tells the
    // oldest other connection that holds a displaceable place to give way and
    // bars its address for kBarMs. False (nobody told) when no other
    // connection holds one, or when the address itself is barred.
    [[nodiscard]] bool DisplaceOldestFor(std::uint32_t address, const Place& newcomer);
    // The places the address holds now.
    [[nodiscard]] std::uint32_t CountHeld(std::uint32_t address) const;

private:
    const std::uint32_t m_most;
    const std::shared_ptr<Counts> m_counts = std::make_shared<Counts>();
};

}  // namespace platform
