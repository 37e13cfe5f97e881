// The places for computing password hashes and the line, in turn across addresses.
#include "platform/HashTurns.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <utility>

namespace platform {

namespace {

// The client the thread computes hashes for.
struct Client {
    std::uint32_t address = 0;
    SocketHandle connection = kInvalidSocket;
};
thread_local Client t_client;

// A hash in line, on its caller's stack.
struct Waiter {
    std::uint32_t address = 0;
    std::condition_variable woken;
    bool hasPlace = false;  // guarded by the line's lock
};

struct Line {
    std::mutex lock;
    int free = kHashesAtOnce;  // guarded by lock
    // The addresses in the order of their turns, each with its hashes in the order they came.
    std::list<std::pair<std::uint32_t, std::deque<Waiter*>>> turns;  // guarded by lock
    HashTurnFigures figures;                                         // guarded by lock
};

// Never destroyed, so that a thread still hashing at the process's exit finds it.
Line& TheLine() {
    static Line& line = *new Line;
    return line;
}

bool HasGone(const Client& client) { return client.connection != kInvalidSocket && HasHungUp(client.connection); }

void JoinLineLocked(Line& line, Waiter& waiter) {
    ++line.figures.waiting;
    for (auto& [address, waiters] : line.turns) {
        if (address == waiter.address) {
            waiters.push_back(&waiter);
            return;
        }
    }
    line.turns.emplace_back(waiter.address, std::deque<Waiter*>{&waiter});
}

void LeaveLineLocked(Line& line, Waiter& waiter) {
    --line.figures.waiting;
    ++line.figures.dropped;
    for (auto entry = line.turns.begin(); entry != line.turns.end(); ++entry) {
        if (entry->first != waiter.address)
            continue;
        std::erase(entry->second, &waiter);
        if (entry->second.empty())
            line.turns.erase(entry);
        return;
    }
}

// Gives a free place to the first hash of the address whose turn it is; that address's next hash
// waits behind the other addresses'.
void PassOnLocked(Line& line) {
    if (line.turns.empty()) {
        ++line.free;
        return;
    }
    const auto turn = line.turns.begin();
    Waiter* next = turn->second.front();
    turn->second.pop_front();
    if (turn->second.empty())
        line.turns.erase(turn);
    else
        line.turns.splice(line.turns.end(), line.turns, turn);
    --line.figures.waiting;
    next->hasPlace = true;
    next->woken.notify_one();
}

// Waits in line until the client's turn; false when the client went first and its hash is
// dropped (it has left the line).
bool WaitForTurnLocked(Line& line, std::unique_lock<std::mutex>& lock, const Client& client) {
    Waiter waiter;
    waiter.address = client.address;
    JoinLineLocked(line, waiter);
    for (;;) {
        if (waiter.woken.wait_for(lock, std::chrono::milliseconds(kWatchMs), [&] { return waiter.hasPlace; }))
            return true;
        if (HasGone(client)) {
            LeaveLineLocked(line, waiter);
            return false;
        }
    }
}

}  // namespace

PasswordClientScope::PasswordClientScope(std::uint32_t address, SocketHandle connection)
    : m_previousAddress(t_client.address), m_previousConnection(t_client.connection) {
    t_client = Client{address, connection};
}

PasswordClientScope::~PasswordClientScope() { t_client = Client{m_previousAddress, m_previousConnection}; }

HashTurn::HashTurn(IfClientGoes ifClientGoes) {
    Client client = t_client;
    if (ifClientGoes == IfClientGoes::Compute)
        client.connection = kInvalidSocket;  // nothing to watch: it is computed in its turn
    Line& line = TheLine();
    std::unique_lock<std::mutex> lock(line.lock);
    if (line.free > 0 && line.turns.empty())
        --line.free;
    else if (!WaitForTurnLocked(line, lock, client))
        return;
    // A client that went while it waited, or before, costs nobody a hash.
    if (HasGone(client)) {
        ++line.figures.dropped;
        PassOnLocked(line);
        return;
    }
    ++line.figures.taken;
    m_held = true;
}

HashTurn::~HashTurn() {
    if (!m_held)
        return;
    Line& line = TheLine();
    std::lock_guard<std::mutex> guard(line.lock);
    PassOnLocked(line);
}

HashTurnFigures CountHashTurns() {
    Line& line = TheLine();
    std::lock_guard<std::mutex> guard(line.lock);
    return line.figures;
}

}  // namespace platform
