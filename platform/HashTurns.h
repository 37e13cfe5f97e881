// The process's places for computing password hashes, and the line in which hashes wait for one.
//
// Each hash takes 64 MiB for as long as it is computed, so at most kHashesAtOnce of them run at
// once in the whole process, whichever service asks. A hash that finds every place taken waits in
// line on its caller's own thread (no thread is made for it), and the line is taken in turn across
// addresses: a place that comes free goes to the address whose turn is next, one hash each, in the
// order the addresses joined the line, so that one address's many hashes never hold another's
// back. A password check for a client that has gone is never computed: it leaves the line within
// kWatchMs of its client's connection ending (its peer closed or reset it, or it was shut down
// here), and one whose turn comes after that passes its place on at once. So a log-in waits at
// most for the hashes being computed and for one hash of each other address whose client is still
// connected. A hash made to be stored (a new password, or a clear text rewritten) is computed in
// its turn whatever its client does.
//
// The client is the thread's: a session names it (PasswordClientScope) for as long as it serves a
// connection. A thread that names none computes hashes for the hub itself: they take their turn as
// the address 0 and are never dropped.
//
// What it keeps: one entry for each hash in line, on its caller's stack; nothing outlives a wait.
//
// Threading: any thread may take a turn; the line has its own lock. A PasswordClientScope belongs
// to the thread that made it, and a HashTurn is taken and given back on one thread.
#pragma once

#include <cstdint>

#include "platform/Socket.h"

namespace platform {

inline constexpr int kHashesAtOnce = 2;
// How often a hash in line looks whether its client is still there.
inline constexpr int kWatchMs = 50;

class PasswordClientScope {
public:
    // The thread computes hashes for the client at `address` (host order) on `connection` until
    // the scope ends; the client named before comes back then.
    PasswordClientScope(std::uint32_t address, SocketHandle connection);
    ~PasswordClientScope();
    PasswordClientScope(const PasswordClientScope&) = delete;
    PasswordClientScope& operator=(const PasswordClientScope&) = delete;

private:
    const std::uint32_t m_previousAddress;
    const SocketHandle m_previousConnection;
};

// One of the places, held while the object lives.
class HashTurn {
public:
    // What becomes of a hash whose client goes before its turn.
    enum class IfClientGoes { Drop, Compute };

    // Waits in line for a place for the thread's client; with Drop, holds none when the client
    // has gone (before its turn, or when its turn came).
    explicit HashTurn(IfClientGoes ifClientGoes);
    // Gives the place to the next in line.
    ~HashTurn();
    HashTurn(const HashTurn&) = delete;
    HashTurn& operator=(const HashTurn&) = delete;

    [[nodiscard]] bool IsHeld() const { return m_held; }

private:
    bool m_held = false;
};

// What the line has done since the process began, and what waits in it now.
struct HashTurnFigures {
    std::uint64_t taken = 0;    // places given to hashes that were then computed
    std::uint64_t dropped = 0;  // hashes whose client had gone before they were computed
    std::uint32_t waiting = 0;  // hashes in line now
};
[[nodiscard]] HashTurnFigures CountHashTurns();

}  // namespace platform
