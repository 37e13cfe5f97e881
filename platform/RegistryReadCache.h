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
// Keeping a read costs at most one allocation, and none once the cache is
// full and forgets an entry for each new one: entries live in one array of
// slots, found through an open-addressed table of slot numbers and ordered by
// use through links between slots, and each slot holds its lookup, name and
// data in one buffer that the next entry placed there reuses.
//
// Not thread-safe: the registry store serialises every use.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry_detail {

class RegistryReadCache {
public:
    static constexpr std::size_t kMaxEntries = 128 * 1024;
    static constexpr std::size_t kMaxBytes = 32 * 1024 * 1024;
    // Larger values are read from the database each time.
    static constexpr std::size_t kMaxValueSize = 16 * 1024;
    // What an entry costs beside its names and data: its slot and its share of the table.
    static constexpr std::size_t kEntryOverhead = 160;

    // Where a walk down folded path components from a key ended: the
    // registry's result, and the key found when it is success.
    struct Walk {
        std::uint32_t result = 0;
        std::int64_t target = 0;
    };

    // A value read below a key: the registry's result, and the value when it
    // is success. The name and data are the cache's own, valid until its next call.
    struct Value {
        std::uint32_t result = 0;
        std::string_view name;
        std::uint32_t type = 0;
        std::span<const std::uint8_t> data;
    };

    RegistryReadCache() = default;
    RegistryReadCache(const RegistryReadCache&) = delete;
    RegistryReadCache& operator=(const RegistryReadCache&) = delete;

    // The walk from start down folds read under count, or null; valid until the cache's next call.
    const Walk* FindWalk(std::uint64_t count, std::int64_t start, std::span<const std::string_view> folds);
    void AddWalk(std::uint64_t count, std::int64_t start, std::span<const std::string_view> folds, const Walk& walk);
    // The key that a walk from start down folds reached under any count, or
    // none. A key's id is not reused and a key never moves while the file's
    // schema stays, so while that key exists the walk still reaches it: a
    // read that checks both may use it after any change of the file.
    std::optional<std::int64_t> KnownKey(std::int64_t start, std::span<const std::string_view> folds);

    // The value with the folded name fold of the key that folds lead to from
    // start, read under count, or null; valid until the cache's next call.
    const Value* FindValue(std::uint64_t count, std::int64_t start, std::span<const std::string_view> folds,
                           std::string_view fold);
    // Keeps what a read found; the name and data are copied.
    void AddValue(std::uint64_t count, std::int64_t start, std::span<const std::string_view> folds,
                  std::string_view fold, std::uint32_t result, std::string_view name, std::uint32_t type,
                  std::span<const std::uint8_t> data);
    // AddValue for the value that the last FindValue or AddValue looked up,
    // without spelling and hashing its lookup again: what a read that missed
    // the cache found, kept after the read.
    void KeepValue(std::uint64_t count, std::uint32_t result, std::string_view name, std::uint32_t type,
                   std::span<const std::uint8_t> data);

    // Forgets every entry.
    void Clear();

    // How many lookups it has answered.
    std::uint64_t Hits() const { return m_hits; }

private:
    static constexpr std::uint32_t kNone = ~std::uint32_t{0};

    enum class Kind : std::uint8_t { Free, Walk, Value };

    // One entry: bytes holds its lookup (see Probe), then for a value its name and data.
    struct Slot {
        std::string bytes;
        std::uint64_t hash = 0;
        std::uint64_t count = 0;
        std::uint32_t keySize = 0;
        std::uint32_t nameSize = 0;
        std::uint32_t newer = kNone;  // the slot used next after this one, or kNone
        std::uint32_t older = kNone;  // the slot used last before this one, or kNone
        Kind kind = Kind::Free;
        std::uint32_t result = 0;
        std::uint32_t type = 0;   // of a value
        std::int64_t target = 0;  // of a walk
    };

    // A place of the table: the slot's number plus one (0: empty) and the low
    // half of its hash, which also gives the place where its probe starts, so
    // that probing and moving places never touch the slots.
    struct Place {
        std::uint32_t slot = 0;
        std::uint32_t tag = 0;
    };

    // A lookup spelled out: the start key's bytes, then the components each
    // ended by a backslash (which no component holds), then for a value a NUL
    // (which no name holds) and the value's fold; and its hash.
    struct Probe {
        std::string bytes;
        std::uint64_t hash = 0;
    };

    // Spells the lookup of a walk into m_walkProbe, and of a value into m_valueProbe.
    void SpellWalk(std::int64_t start, std::span<const std::string_view> folds);
    void SpellValue(std::int64_t start, std::span<const std::string_view> folds, std::string_view fold);
    // Spells start and folds into bytes with extra bytes left after them; returns where those begin.
    static char* SpellPath(std::int64_t start, std::span<const std::string_view> folds, std::size_t extra,
                           std::string* bytes);
    // The slot of the lookup probe, or kNone.
    std::uint32_t Locate(const Probe& probe) const;
    // The slot of the lookup probe read under count as kind, made the most recently used; kNone when there is
    // none.
    std::uint32_t Find(const Probe& probe, std::uint64_t count, Kind kind);
    // The slot of the lookup probe, kept or new, made the most recently
    // used, no longer counted in m_bytes, holding its key with room for extra
    // more bytes.
    Slot& Fill(const Probe& probe, std::uint64_t count, Kind kind, std::size_t extra);
    // Counts the slot just filled and forgets the least recently used until both bounds hold.
    void Keep(const Slot& slot);
    std::uint32_t TakeFreeSlot();
    void Forget(std::uint32_t slot);
    void Insert(std::uint32_t slot);
    void Erase(std::uint32_t slot);
    void GrowTable();
    void Unlink(std::uint32_t slot);
    void LinkNewest(std::uint32_t slot);
    static std::size_t SizeOf(const Slot& slot);
    static std::uint32_t TagOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash); }

    Probe m_walkProbe;   // the walk last looked up
    Probe m_valueProbe;  // the value last looked up
    std::vector<Slot> m_slots;
    std::vector<std::uint32_t> m_free;  // slots of m_slots that hold no entry
    std::vector<Place> m_table;         // a power of two in size, at most half full
    std::uint32_t m_newest = kNone;
    std::uint32_t m_oldest = kNone;
    std::size_t m_entries = 0;
    std::size_t m_bytes = 0;  // SizeOf every entry
    Walk m_walk;              // what FindWalk last gave
    Value m_found;            // what FindValue last gave
    std::uint64_t m_hits = 0;
};

}  // namespace platform::registry_detail
