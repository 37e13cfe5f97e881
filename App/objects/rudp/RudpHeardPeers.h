// CRudpHeardPeers: the addresses of the peers this hub has heard of, which what a stranger sends
// (forged source addresses included) must never crowd out: the reply sender keeps the places of
// replies to them ahead of replies to addresses never heard, and the duplicate filter keeps what
// it knows of their senders.
//
// The transport lies below the directory and the discovery, so they tell it: the directory gives
// the service addresses of the hosts it has learned (SetLearned, each time they change), and an
// address is noted (Note) when this hub asks a request of it (a host being learned, whose
// configuration is fetched, is asked so) or serves a request of it that passed the sender check.
// A note holds for kNotedForMs after the last; at most kMaxNoted addresses are noted, and a new
// one finds no room while all of them were noted within that time. Only this hub's own doings
// note an address, so no stranger's datagram makes one heard.
//
// Threading: any thread may call; m_lock is taken for each call and nothing is called under it.
// RudpHeardPeers is the process's set, which is never destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CRudpHeardPeers {
public:
    static constexpr size_t kMaxNoted = 4096;
    static constexpr uint32_t kNotedForMs = 600000;

    // The service addresses (host order) of every host the directory has learned now, in place of
    // those it gave before.
    void SetLearned(const std::vector<uint32_t>& addresses);
    // This hub asked a request of the address, or served one of its requests that passed the
    // sender check.
    void Note(uint32_t address);
    // Whether the address is a learned host's or was noted within kNotedForMs.
    [[nodiscard]] bool IsHeard(uint32_t address) const;

private:
    mutable std::mutex m_lock;
    std::unordered_set<uint32_t> m_learned;          // guarded by m_lock
    std::unordered_map<uint32_t, uint32_t> m_noted;  // guarded by m_lock: address, tick of its last note
};

// The process's set of heard peers.
[[nodiscard]] CRudpHeardPeers& RudpHeardPeers();
