// What a process has read from its registry file, kept so that the same read
// is answered again without the database while the file is unchanged.
//
// Each entry carries the change count it was read under (see
// RegistryChanges); a lookup under another count finds nothing, so a change
// of the file makes every entry stale at once without touching it. The cache
// keeps at most kMaxEntries entries and kMaxBytes of names and data and is
// emptied when it would grow past either.
//
// Not thread-safe: the registry store serialises every use.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::registry_detail {

class RegistryReadCache {
public:
    static constexpr std::size_t kMaxEntries = 4096;
    static constexpr std::size_t kMaxBytes = 1024 * 1024;
    // Larger values are read from the database each time.
    static constexpr std::size_t kMaxValueSize = 16 * 1024;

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

    // The walk from start down folds read under count, or null.
    const Walk* FindWalk(std::uint64_t count, std::int64_t start, std::span<const std::string_view> folds);
    void AddWalk(std::uint64_t count, std::int64_t start, std::span<const std::string_view> folds, const Walk& walk);

    // The value with the folded name fold of the key that folds lead to from
    // start, read under count, or null.
    const Value* FindValue(std::uint64_t count, std::int64_t start, std::span<const std::string_view> folds,
                           std::string_view fold);
    // Keeps what a read found; the name and data are copied.
    void AddValue(std::uint64_t count, std::int64_t start, std::span<const std::string_view> folds,
                  std::string_view fold, std::uint32_t result, std::string_view name, std::uint32_t type,
                  std::span<const std::uint8_t> data);

private:
    template <typename Entry>
    struct Counted {
        std::uint64_t count = 0;
        Entry entry;
    };

    // Spells the lookup into m_probe: the start key's bytes, then the
    // components each ended by a backslash (which no component holds), then
    // for a value a NUL (which no name holds) and the value's fold.
    const std::string& Probe(std::int64_t start, std::span<const std::string_view> folds);
    const std::string& Probe(std::int64_t start, std::span<const std::string_view> folds, std::string_view fold);
    // Whether a new entry of size bytes fits; when not, the cache is emptied for it.
    bool HasRoomFor(std::size_t size) const;
    void Clear();

    std::string m_probe;
    std::unordered_map<std::string, Counted<Walk>> m_walks;
    std::unordered_map<std::string, Counted<Value>> m_values;
    std::size_t m_bytes = 0;  // the keys, names and data held
};

}  // namespace platform::registry_detail
