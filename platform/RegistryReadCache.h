// What a process has read from its registry file, kept so that the same read
// is answered again without the database while the file is unchanged.
//
// Each entry carries the change count it was read under (see
// RegistryChanges); a lookup under another count finds nothing, so a change
// of the file makes every entry stale at once without touching it. The cache
// keeps at most kMaxEntries entries and kMaxBytes of names, data and
// bookkeeping; past either bound it forgets the entries used least recently,
// so a working set that fits is always answered from memory, whatever its
// size, and one that does not still keeps its most used reads.
//
// Not thread-safe: the registry store serialises every use.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace platform::registry_detail {

class RegistryReadCache {
public:
    static constexpr std::size_t kMaxEntries = 128 * 1024;
    static constexpr std::size_t kMaxBytes = 32 * 1024 * 1024;
    // Larger values are read from the database each time.
    static constexpr std::size_t kMaxValueSize = 16 * 1024;
    // What an entry costs beside its names and data: its list node and table slot.
    static constexpr std::size_t kEntryOverhead = 160;

    // Where a walk down folded path components from a key ended: the
    // registry's result, and the key found when it is success.
    struct Walk {
        std::uint32_t result = 0;
        std::int64_t target = 0;
    };

    // A value read below a key: the registry's result, and the value when it is success.
    struct Value {
        std::uint32_t result = 0;
        std::string name;
        std::uint32_t type = 0;
        std::vector<std::uint8_t> data;
    };

    RegistryReadCache() = default;
    RegistryReadCache(const RegistryReadCache&) = delete;
    RegistryReadCache& operator=(const RegistryReadCache&) = delete;

    // The walk from start down folds read under count, or null.
    const Walk* FindWalk(std::uint64_t count, std::int64_t start, std::span<const std::string_view> folds);
    void AddWalk(std::uint64_t count, std::int64_t start, std::span<const std::string_view> folds, const Walk& walk);
    // The key that a walk from start down folds reached under any count, or
    // none. A key's id is not reused and a key never moves while the file's
    // schema stays, so while that key exists the walk still reaches it: a
    // read that checks both may use it after any change of the file.
    std::optional<std::int64_t> KnownKey(std::int64_t start, std::span<const std::string_view> folds);

    // The value with the folded name fold of the key that folds lead to from
    // start, read under count, or null.
    const Value* FindValue(std::uint64_t count, std::int64_t start, std::span<const std::string_view> folds,
                           std::string_view fold);
    // Keeps what a read found; the name and data are copied.
    void AddValue(std::uint64_t count, std::int64_t start, std::span<const std::string_view> folds,
                  std::string_view fold, std::uint32_t result, std::string_view name, std::uint32_t type,
                  std::span<const std::uint8_t> data);

    // Forgets every entry.
    void Clear();

    // How many lookups it has answered.
    std::uint64_t Hits() const { return m_hits; }

private:
    struct Entry {
        std::string key;
        std::uint64_t count = 0;
        std::variant<std::monostate, Walk, Value> read;  // none until the entry is filled
    };
    using Entries = std::list<Entry>;

    // Spells the lookup into m_probe: the start key's bytes, then the
    // components each ended by a backslash (which no component holds), then
    // for a value a NUL (which no name holds) and the value's fold.
    const std::string& Probe(std::int64_t start, std::span<const std::string_view> folds);
    const std::string& Probe(std::int64_t start, std::span<const std::string_view> folds, std::string_view fold);
    // The entry of key read under count, made the most recently used; null when there is none.
    template <typename Read>
    const Read* Find(std::uint64_t count, const std::string& key);
    // The entry of key, kept or new, made the most recently used and no longer counted in m_bytes.
    Entry& Place(const std::string& key);
    // Counts the entry just placed and forgets the least recently used until both bounds hold.
    void Keep(const Entry& entry);
    static std::size_t SizeOf(const Entry& entry);

    std::string m_probe;
    Entries m_entries;  // the most recently used first
    // The entries by key; each view is of its entry's own key.
    std::unordered_map<std::string_view, Entries::iterator> m_index;
    std::size_t m_bytes = 0;  // SizeOf every entry
    std::uint64_t m_hits = 0;
};

}  // namespace platform::registry_detail
