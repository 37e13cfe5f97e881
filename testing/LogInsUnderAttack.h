// LogInsUnderAttack: the trials that every service facing people passes with honest users beside
// an attacker. The attacker holds every place with silent connections from a few loopback
// addresses and opens each connection that closes (displaced or refused) again at once, from a
// fresh address each time; meanwhile a legitimate client logs in, one log-in after another, or two
// honest clients behind one address log in once a second each, half a second apart, each keeping
// its session for three quarters of a second (so that one is logged in while the other logs in),
// beside the attacker or alone. What a person sees: a client that the service tells it is full
// (or that its address holds its share) tries again after a short pause, and its log-in succeeds
// when it ends within kLogInBound of its first try; any other end of a try is a miss. The service
// under test is named by its port, its places and how a client of its own logs in (a program at
// once, a person a line every few hundred milliseconds).
//
// Threading: each trial runs its attacker and clients on threads of its own and joins them before
// it returns; the service's callbacks are called from those threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// One try to log in to the service from the address (host order, in 127.0.0.0/8): the client's
// connection when it logged in (destroying it hangs up), else null, with `refused` set when the
// service told it that it is full before the log-in began. Each of its waits is bounded.
using LogInFrom = std::function<std::shared_ptr<void>(uint32_t from, bool& refused)>;

struct SServiceUnderAttack {
    uint16_t port = 0;    // on 127.0.0.1
    uint32_t places = 0;  // connections the service holds at once
    LogInFrom logIn;      // a client of its own
    // The places the service counts taken now; unset for a running program that greets each
    // connection it admits, whose places count as held once the attack was greeted on each.
    std::function<uint32_t()> placesTaken;
    // What the service sends a connection that it refuses, which the attack's greeted connections
    // are told apart from (as in SHoldingPlan).
    std::optional<std::string> refusal;
};

// Whether the pair logs in beside the attack or alone.
enum class Beside { Attack, Nobody };

// What a legitimate client got while the attack held every place from so many addresses. A log-in
// that did not succeed within kLogInBound is a miss: one that the service told it was full (or its
// address held its share) at every try until then, or whose last try succeeded too late, is
// explained by the rule's own refusal; any other (closed with nothing said, given way in the middle
// of its log-in, no answer) failed.
struct SHeldFigures {
    uint32_t addresses = 0;
    int loggedIn = 0;  // each within kLogInBound
    int refusals = 0;  // tries the service refused on the way
    int toldFull = 0;  // log-ins refused or kept waiting until kLogInBound had passed
    int failed = 0;    // log-ins that ended any other way
};

inline constexpr int kTries = 10;
// The log-ins of each of an honest pair of programs, and of a pair of people typing theirs.
inline constexpr int kPairRounds = 5;
inline constexpr int kPeopleRounds = 15;
// Of the log-ins of a pair of people at a console of few places beside the attack, how many may be
// told that it is full until their kLogInBound is gone: the rule's own refusal, at most one in thirty.
inline constexpr int kPeopleMostToldFull = 1;
inline constexpr std::chrono::seconds kLogInBound{5};
// How long a refused client waits before it tries again.
inline constexpr std::chrono::milliseconds kPauseAfterRefusal{300};
// How long a person takes to type each line of a log-in.
inline constexpr std::chrono::milliseconds kTypingPause{300};

// One log-in from the address, tried again after each refusal, counted in the figures: the
// connection when it logged in within kLogInBound of its first try, else null.
std::shared_ptr<void> LogInTryingAgain(const SServiceUnderAttack& service, uint32_t from, SHeldFigures& figures);

// For 2, 4 and 8 holding addresses (no more than the places), once every place is held: kTries
// log-ins from a legitimate address, one after another.
std::vector<SHeldFigures> LogInsWhileEveryPlaceIsHeld(const SServiceUnderAttack& service);

// Two clients behind one address, each logging in `rounds` times once a second (the second half a
// second after the first), while the attack holds every place or with nobody else there: the
// log-ins that succeeded within kLogInBound, of 2 * rounds, and the tries refused on the way.
SHeldFigures HonestPairLogIns(const SServiceUnderAttack& service, int rounds, Beside beside = Beside::Attack);

// Two people behind one address typing their log-ins (kPeopleRounds each), alone and then beside
// the attack, on the service that makeService gives for each: none fails, and at most
// kPeopleMostToldFull of them is told that the service is full until its time ran out. The figures
// are recorded as the test's properties.
void ExpectTwoPeopleTypingGetIn(const std::function<SServiceUnderAttack()>& makeService);

}  // namespace testing_support
