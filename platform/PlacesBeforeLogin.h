// The places of one service (its connections at once) and the one rule by which a stranger's
// connections give way to others. Every service that faces people admits its connections here:
// the console service, both telnet consoles and the update server's FTP; each keeps its own
// number of places.
//
// Why the rule is as it is:
// - A connection that has not logged in costs its address a place, and one address holds at
//   most its share of them (half of the service's places) until one logs in, so that one address
//   cannot fill the service with connections that never log in. Where anyone may log in (the
//   update server), logging in proves nothing, so the share holds after log-in too.
// - When every place is taken, a new connection displaces the oldest connection that has not
//   logged in of the address that holds the most such places: the address that takes the most
//   pays first, and a client that holds one place while it logs in is the last to give way.
//   Where anyone may log in, failing that, the logged-in connection that has been idle longest
//   gives way (a connection idles from its log-in and from its last transfer; one that is
//   transferring does not idle), so that logged-in addresses cannot keep everyone out either.
// - An address whose connection was displaced may not displace others for a minute (it may
//   still take a place that is free), so that an address that reopens its connections as they
//   close cannot push out the one that displaced it: holding places costs it a connection rate,
//   not a handful of sockets.
// The connection that gives way is told at once (GiveWay) and its place is free at once, so that
// the newcomer never waits for it to end; its GiveWay must end it at once, wherever it waits.
//
// A connection keeps its Place from its admission until it ends; letting go of it (Release, or
// destroying it) gives the place back. A Place may outlive the PlacesBeforeLogin it came from.
//
// Threading: Admit, CountTaken, CountHeld and a Place's operations may be called from any thread;
// one Place is used by one thread at a time. GiveWay is called with the lock of the places held.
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
    // How a connection gives way when a newer one displaces it: it ends at once (its socket shut,
    // any wait of its session woken). Called with the lock of the places held: must not block.
    using GiveWay = std::function<void()>;

    struct Rules {
        std::uint32_t places = 0;          // connections at once
        std::uint32_t mostPerAddress = 0;  // places one address holds before log-in
        bool anyoneMayLogIn = false;       // the share holds after log-in too; idle ones give way
    };

private:
    struct Holder {
        std::uint64_t id = 0;
        std::uint32_t address = 0;
        bool loggedIn = false;
        bool transferring = false;
        std::uint64_t idleSinceMs = 0;  // from log-in or the last transfer
        GiveWay giveWay;
    };
    struct Shared {
        std::mutex lock;
        std::list<Holder> oldestFirst;                         // guarded by lock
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

        // Gives the place back; nothing when it holds none (or gave way).
        void Release();
        [[nodiscard]] bool IsHeld() const { return m_shared != nullptr; }
        // The connection has logged in: it no longer counts against its address's share (unless
        // anyone may log in) and idles from now on.
        void LoggedIn();
        // A transfer begins (true) or ends (false); the connection idles from its end.
        void Transferring(bool now);
        // How the connection gives way from now on (its session took it over).
        void GiveWayBy(GiveWay giveWay);

    private:
        friend class PlacesBeforeLogin;
        Place(std::shared_ptr<Shared> shared, std::uint64_t id) : m_shared(std::move(shared)), m_id(id) {}
        // Changes the holder's entry, when it is still there.
        void Change(const std::function<void(Holder&)>& change);

        std::shared_ptr<Shared> m_shared;
        std::uint64_t m_id = 0;
    };

    enum class Outcome {
        Free,                  // a free place
        Displaced,             // the place of a connection that gave way
        AddressHoldsItsShare,  // refused: the address holds its share
        Full,                  // refused: every place is taken and nobody gives way to it
    };
    struct Admission {
        Place place;  // holds none when refused
        Outcome outcome = Outcome::Full;
        std::uint32_t displacedAddress = 0;  // whose connection gave way
        bool displacedLoggedIn = false;      // whether it had logged in (then it was the most idle)
    };

    // How long an address whose connection was displaced may not displace others.
    static constexpr std::uint64_t kBarMs = 60000;
    // The most addresses barred at once; beyond it the one barred first is let go.
    static constexpr std::size_t kMostBarred = 256;

    // Half of a service's places, and at least one.
    [[nodiscard]] static constexpr std::uint32_t HalfOf(std::uint32_t places) { return places < 2 ? 1 : places / 2; }

    explicit PlacesBeforeLogin(const Rules& rules) : m_rules(rules) {}

    // A place for a new connection from the address (host order), by the rule above; the
    // connection gives way through `giveWay` until its session names another way.
    [[nodiscard]] Admission Admit(std::uint32_t address, GiveWay giveWay);
    // The places taken now.
    [[nodiscard]] std::uint32_t CountTaken() const;
    // The places taken now by connections that have logged in.
    [[nodiscard]] std::uint32_t CountLoggedIn() const;
    // The places the address holds now that count against its share.
    [[nodiscard]] std::uint32_t CountHeld(std::uint32_t address) const;

private:
    [[nodiscard]] bool CountsAgainstShare(const Holder& holder) const {
        return m_rules.anyoneMayLogIn || !holder.loggedIn;
    }
    [[nodiscard]] std::uint32_t CountHeldLocked(std::uint32_t address) const;
    // The connection that gives way to a newcomer by the rule; end() when none.
    [[nodiscard]] std::list<Holder>::iterator ChooseToGiveWayLocked();
    [[nodiscard]] std::list<Holder>::iterator OldestOfTheMostHoldingLocked();
    [[nodiscard]] std::list<Holder>::iterator MostIdleLocked();
    // Whether the address may displace now; drops bars that ran out.
    [[nodiscard]] bool MayDisplaceLocked(std::uint32_t address, std::uint64_t now);
    void BarLocked(std::uint32_t address, std::uint64_t now);
    [[nodiscard]] Place AddLocked(std::uint32_t address, GiveWay giveWay);

    const Rules m_rules;
    const std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

}  // namespace platform
