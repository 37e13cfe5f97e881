// The change marker of a registry file: the header of SQLite's write-ahead log index.
#include "platform/RegistryChanges.h"

#include <atomic>

namespace platform::registry_detail {

namespace {

// The index version that this layout of the header belongs to: its first word.
constexpr std::uint32_t kIndexVersion = 3007000;

static_assert(std::atomic_ref<std::uint32_t>::is_always_lock_free,
              "the index is shared with other processes, so it must be read without a lock");

template <std::size_t Words>
void Load(std::uint32_t* from, std::array<std::uint32_t, Words>* into) {
    // Acquire loads: whatever is read after a word is read after it.
    for (std::size_t word = 0; word < Words; ++word)
        (*into)[word] = std::atomic_ref(from[word]).load(std::memory_order_acquire);
}

}  // namespace

std::optional<std::uint64_t> RegistryChanges::Current() {
    if (m_index == nullptr)
        return std::nullopt;
    // The first copy, then the second: a committer writes them the other way
    // round, so equal copies are one whole header.
    Header first;
    Header second;
    Load(m_index, &first);
    Load(m_index + kHeaderWords, &second);
    if (first != second || first[0] != kIndexVersion)
        return std::nullopt;
    if (first != m_seen) {
        m_seen = first;
        ++m_count;
    }
    return m_count;
}

}  // namespace platform::registry_detail
