// The places of one service (its connections at once) and the one rule by which a connection
// gives way to a newcomer. Every service that faces people admits its connections here: the
// console service, both telnet consoles and the update server's FTP; each keeps its own number of
// places.
//
// Why the rule is as it is:
// - A connection that has not logged in costs its address a place, and one address holds at
//   most its share of them (half of the service's places) until one logs in, so that one address
//   cannot fill the service with connections that never log in. Where anyone may log in (the
//   update server), logging in proves nothing, so the share holds after log-in too.
// - When every place is taken, a newcomer frees the place that serves nobody: the connection not
//   logged in that has sent nothing for longest. A connection in the middle of its log-in never
//   gives way: one that sent something within kMidLogInMs, one that awaits our answer (from its
//   admission until its session first waits for it, and from each thing it sent until the
//   session waits for it again), and one that was given its turn (its session first waited for
//   it, after our greeting or prompt) within kFreshTurnMs and has sent nothing yet; one that has
//   sent nothing yet is silent from its first turn. The fresh turn keeps an honest client's place
//   for the moment between our greeting and its first line, and ends a chain of displacements:
//   once every place not logged in is freshly taken, a newcomer is refused, whatever it does
//   about it. Where anyone may log in, failing that, the logged-in connection
//   idle longest gives way (it idles from its log-in, its last transfer and the last thing it
//   sent; one that is transferring does not idle), so that a client between its log-in and its
//   transfer is not the first to go; one that logged in or ended a transfer within
//   kFreshTurnMs, or awaits our answer, does not give way at all, so that a newcomer cannot take
//   the place of an honest client in the moment between its log-in and its transfer.
//   Otherwise the newcomer waits aside for the first place to open, for as long as the rules say:
//   a place given back, or a connection's fresh turn or middle of its log-in that ends within that
//   time. One that opens later, or never on its own (every place logged in, or awaiting our
//   answer), is not waited for: the newcomer is refused, the service is full. A place that opens
//   goes to the newcomer whose address holds the fewest places before log-in (those that count
//   against its share), and among those to the one that came first; when the room aside is full,
//   a newcomer from an address with fewer newcomers aside than another (by two) takes the room of
//   that address's latest, which is refused. So addresses that reconnect the moment they are
//   refused, over and over, gain nothing over a person who pauses before trying again: they fill
//   the room and the places with their own, and the person's address, holding none, comes first;
//   and the people of an address whose others have logged in are not put behind strangers.
// - A newcomer from an address that holds its share waits aside as long for one of its address's
//   connections in the middle of its log-in to log in, and on past that while one of them awaits
//   our answer (its log-in being checked: password checks run two at a time, so sixteen consoles
//   started together take seconds), so that consoles started together on one PC wait for each
//   other's log-ins instead of being refused while places are free. It is refused by its address's
//   share when none logs in so, or none is in the middle of its log-in, or where anyone may log in
//   (the share holds after log-in too). Its wait for a place begins once one of its own has
//   logged in, so that the time it spent waiting for its colleague does not cost it the place
//   that opens a moment later. The room aside bounds what an address can keep waiting.
// - The newcomers aside are few (as many as the places, an address's share of them from one
//   address; one beyond is refused at once, or takes the room of another address's as above), and
//   they wait on a thread of the places, never on the
//   service's accepting thread: that thread takes every waiting connection at once, so a flood of
//   newcomers costs an honest one no more than its own wait.
// - A newcomer never displaces a connection of its own address, so that clients behind one
//   address (an office behind one NAT address, two consoles on one PC) never push each other out.
// - Nothing outlives the connection it was measured on: no address is barred, so no client can
//   make another address pay for what it did.
// The connection that gives way is told at once (GiveWay) and its place is free at once, so that
// the newcomer never waits for it to end; its GiveWay must end it at once, wherever it waits.
//
// A connection keeps its Place from its admission until it ends; letting go of it (Release, or
// destroying it) gives the place back. A Place may outlive the PlacesBeforeLogin it came from.
// Times are read from the current clock (platform::MonotonicMs), which a test may replace.
//
// Threading: Admit, CountTaken, CountHeld, StopWaiting and a Place's operations may be called from
// any thread; one Place is used by one thread at a time. Admit never blocks: a newcomer that waits
// is decided later on the thread of the places (started with the first one aside), which calls
// its Decide with no lock held; StopWaiting refuses every newcomer aside (once the service stops,
// none is admitted after its wait, nor does a connection give way to one), and each later one that
// would wait, and joins that thread (so it must not be called from a Decide). GiveWay is called
// with the lock of the places held.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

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
        std::uint64_t mostWaitMs = 0;      // how long a newcomer waits for a place to open
    };

    // How long a connection that sent something is in the middle of its log-in.
    static constexpr std::uint64_t kMidLogInMs = 10000;
    // How long a connection that has sent nothing yet is, from its first turn, and how long one
    // that logged in or ended a transfer keeps its place whatever comes. A client answers our
    // greeting within it (a program at once, a telnet client with its options, a person typing a
    // line in a few hundred milliseconds); an attacker's silent connection holds a place no longer
    // each time it gets one, which is what the people behind it wait for.
    static constexpr std::uint64_t kFreshTurnMs = 1000;
    // How long a service's newcomer waits for a place to open: a fresh turn, within which the place
    // of every connection that is silent from its first turn opens.
    static constexpr std::uint64_t kMostWaitMs = kFreshTurnMs;

    struct Admission;
    // What the service does with a newcomer that waited aside, once its wait is over: admitted
    // or refused, as Admit would have answered. Called on the thread of the places, with no lock
    // held: it must not block on a client.
    using Decide = std::function<void(Admission)>;

private:
    struct Holder {
        std::uint64_t id = 0;
        std::uint32_t address = 0;
        bool loggedIn = false;
        bool awaitsAnswer = true;         // from its admission until its session first waits for it
        bool spoke = false;               // it has sent something
        std::uint64_t silentSinceMs = 0;  // from its first turn or the last thing it sent
        bool transferring = false;
        std::uint64_t idleSinceMs = 0;  // from log-in or the last transfer
        GiveWay giveWay;
    };
    // A newcomer that waits aside for a place, or for its address's share.
    struct Newcomer {
        std::uint32_t address = 0;
        std::uint64_t deadlineMs = 0;  // of its wait from its coming, for one of its own to log in
        // Of its wait for a place, which begins once its address's share lets it go.
        std::optional<std::uint64_t> placeDeadlineMs;
        GiveWay giveWay;
        Decide decide;
    };
    struct Shared {
        std::mutex lock;
        std::condition_variable changed;  // a holder changed or went, a newcomer came, or the waits stop
        std::list<Holder> oldestFirst;    // guarded by lock
        std::list<Newcomer> aside;        // guarded by lock; in the order they came
        std::list<Newcomer> pushedOut;    // guarded by lock; their room taken, to be refused
        std::uint64_t lastId = 0;         // guarded by lock
        std::uint64_t changes = 0;        // guarded by lock
        bool stopping = false;            // guarded by lock
        // Wakes a waiting newcomer; the lock held.
        void NoteChangeLocked() {
            ++changes;
            changed.notify_all();
        }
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
        // The client sent something (a line, or the bytes of one): it is in the middle of its
        // log-in for kMidLogInMs, and awaits our answer until its session waits for it again.
        void Heard();
        // The session waits for the client: the client's turn, so it no longer awaits our answer.
        void Waiting();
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
        Aside,                 // not yet: it waits aside, and its Decide gets the admission
    };
    struct Admission {
        Place place;  // holds none when refused
        Outcome outcome = Outcome::Full;
        std::uint32_t displacedAddress = 0;  // whose connection gave way
        bool displacedLoggedIn = false;      // whether it had logged in (then it was the most idle)
    };

    // Half of a service's places, and at least one.
    [[nodiscard]] static constexpr std::uint32_t HalfOf(std::uint32_t places) { return places < 2 ? 1 : places / 2; }

    explicit PlacesBeforeLogin(const Rules& rules) : m_rules(rules) {}
    ~PlacesBeforeLogin() { StopWaiting(); }
    PlacesBeforeLogin(const PlacesBeforeLogin&) = delete;
    PlacesBeforeLogin& operator=(const PlacesBeforeLogin&) = delete;

    // A place for a new connection from the address (host order), by the rule above, at once; the
    // connection gives way through `giveWay` until its session names another way. A newcomer that
    // must wait is put aside (Outcome::Aside) when `decide` is given and there is room, and
    // `decide` gets its admission when the wait is over; otherwise it is refused at once.
    [[nodiscard]] Admission Admit(std::uint32_t address, GiveWay giveWay, Decide decide = {});
    // Admit for a service that settles every newcomer one way: `settle` gets the admission once it
    // is decided, at once on the caller's thread, or after the wait aside on the thread of the
    // places.
    void AdmitThen(std::uint32_t address, GiveWay giveWay, Decide settle);
    // Refuses every newcomer aside, whatever places have opened, and each later one that would
    // wait (the service stops).
    void StopWaiting();
    // The places taken now.
    [[nodiscard]] std::uint32_t CountTaken() const;
    // The places taken now by connections that have logged in.
    [[nodiscard]] std::uint32_t CountLoggedIn() const;
    // The places the address holds now that count against its share.
    [[nodiscard]] std::uint32_t CountHeld(std::uint32_t address) const;

private:
    using Holders = std::list<Holder>;

    [[nodiscard]] bool CountsAgainstShare(const Holder& holder) const {
        return m_rules.anyoneMayLogIn || !holder.loggedIn;
    }
    [[nodiscard]] std::uint32_t CountHeldLocked(std::uint32_t address) const;
    // What becomes of a newcomer now: admitted or refused (true, with the admission made), or
    // not yet (false, with the time by which it is to be looked at again).
    [[nodiscard]] bool JudgeLocked(Newcomer& newcomer, std::uint64_t now, Admission& admission,
                                   std::uint64_t& lookAgainMs);
    // JudgeLocked for a newcomer whose address holds its share: refused, or waiting for one of its
    // own to log in.
    [[nodiscard]] bool JudgeShareLocked(const Newcomer& newcomer, std::uint64_t now, Admission& admission,
                                        std::uint64_t& lookAgainMs) const;
    // JudgeLocked for a newcomer that waits for a place: admitted, refused, or waiting.
    [[nodiscard]] bool JudgePlaceLocked(const Newcomer& newcomer, std::uint64_t now, Admission& admission,
                                        std::uint64_t& lookAgainMs);
    // Whether there is room aside for one more newcomer from the address.
    [[nodiscard]] bool RoomAsideLocked(std::uint32_t address) const;
    // Makes room aside for a newcomer from the address when the room is full: the latest newcomer
    // of the address with the most aside, when it has two or more beyond this one's, is pushed out
    // to be refused; whether room was made.
    [[nodiscard]] bool PushOutForLocked(std::uint32_t address);
    // The newcomers aside of the address.
    [[nodiscard]] std::uint32_t CountAsideLocked(std::uint32_t address) const;
    // How a newcomer from the address is refused now: by its share or by the places.
    [[nodiscard]] Outcome RefusalLocked(std::uint32_t address) const;
    // The newcomers aside in the order they are given an opening: the address holding the fewest
    // places that count against its share first, then the order they came.
    [[nodiscard]] std::vector<std::list<Newcomer>::iterator> InTurnLocked();
    // The thread of the places: decides the newcomers aside until the waits stop.
    void DecideAside();
    // Until when one of the address's connections may log in and so leave a newcomer of its address
    // within its share: `now` when none may (none in the middle of its log-in, or the share holds
    // after log-in too); UINT64_MAX while one awaits our answer.
    [[nodiscard]] std::uint64_t OwnLogInsEndLocked(std::uint32_t address, std::uint64_t now) const;
    // When the first connection that could give way to the newcomer stops being protected; UINT64_MAX
    // when none will on its own.
    [[nodiscard]] std::uint64_t NextOpeningLocked(std::uint32_t newcomer) const;
    // The connection that gives way to a newcomer from the address; end() when none.
    [[nodiscard]] Holders::iterator ChooseToGiveWayLocked(std::uint32_t newcomer, std::uint64_t now);
    [[nodiscard]] Holders::iterator SilentLongestLocked(std::uint32_t newcomer, std::uint64_t now);
    [[nodiscard]] Holders::iterator MostIdleLocked(std::uint32_t newcomer, std::uint64_t now);
    [[nodiscard]] Place AddLocked(std::uint32_t address, GiveWay giveWay, std::uint64_t now);

    const Rules m_rules;
    const std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    std::thread m_deciding;  // started under m_shared->lock with the first newcomer aside
};

}  // namespace platform
