// CHoldings: which waiting requests each key (an address, a host id) holds in a place, and the key
// that holds most of them, of keys that hold equally many the one whose request is oldest, at hand
// after every change. Requests are named by their arrival numbers, the oldest lowest. Each change
// costs a few tree steps, however many keys and requests the place holds.
//
// Threading: owned and used by the thread of its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <unordered_map>

class CHoldings {
public:
    void Add(uint32_t key, uint64_t request);
    // The request must be one the key holds.
    void Remove(uint32_t key, uint64_t request);

    [[nodiscard]] bool IsEmpty() const { return m_nTotal == 0; }
    // Requests held by all keys.
    [[nodiscard]] size_t GetTotal() const { return m_nTotal; }
    [[nodiscard]] size_t CountOf(uint32_t key) const;
    // The oldest request the key holds; the key must hold one.
    [[nodiscard]] uint64_t OldestOf(uint32_t key) const;
    // The key that holds most; there must be one.
    [[nodiscard]] uint32_t HoldingMost() const;

private:
    // A key's standing: the first in order holds most, of equals the oldest request.
    struct Rank {
        size_t count;
        uint64_t oldest;
        uint32_t key;
        bool operator<(const Rank& other) const {
            if (count != other.count)
                return count > other.count;
            return oldest != other.oldest ? oldest < other.oldest : key < other.key;
        }
    };

    [[nodiscard]] static Rank RankOf(uint32_t key, const std::set<uint64_t>& requests) {
        return {requests.size(), *requests.begin(), key};
    }

    std::unordered_map<uint32_t, std::set<uint64_t>> m_held;  // no key holds none
    std::set<Rank> m_ranks;                                   // one per key in m_held
    size_t m_nTotal = 0;
};
