// What a process has read from its registry file, kept while the file is unchanged.
#include "platform/RegistryReadCache.h"

#include "platform/Registry.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace platform::registry_detail {

namespace {

// A forgotten slot keeps a buffer this large for the next entry placed in it,
// and an entry placed in a slot never leaves more than this unused beside it.
constexpr std::size_t kKeptBuffer = 256;
// Table sizes start here and double, staying powers of two so that hash & (size - 1) gives a home
// place.
constexpr std::size_t kFirstTableSize = 64;
// A place's tag, the low half of the hash, also gives its home in the table.
static_assert(RegistryReadCache::kMaxEntries * 4 <= (std::size_t{1} << 32), "the table outgrows the tags");

}  // namespace

// The key is the raw bytes of start, then each fold followed by a backslash, with extra bytes left
// after it; start 1 with folds SOFTWARE and X gives 8 + 9 + 2 = 19 bytes. Returns where the extra
// bytes begin.
char* RegistryReadCache::SpellPath(std::int64_t start, std::span<const std::string_view> folds, std::size_t extra,
                                   std::string* bytes) {
    std::size_t size = sizeof start + extra;
    for (std::string_view fold : folds)
        size += fold.size() + 1;
    bytes->resize(size);
    char* next = bytes->data();
    std::memcpy(next, &start, sizeof start);
    next += sizeof start;
    for (std::string_view fold : folds) {
        next = std::copy(fold.begin(), fold.end(), next);
        *next++ = '\\';
    }
    return next;
}

void RegistryReadCache::SpellWalk(std::int64_t start, std::span<const std::string_view> folds) {
    SpellPath(start, folds, 0, &m_walkProbe.bytes);
    m_walkProbe.hash = std::hash<std::string_view>()(m_walkProbe.bytes);
}

// The NUL after the path's last backslash ends the path, so the value's fold follows a fixed
// boundary.
void RegistryReadCache::SpellValue(std::int64_t start, std::span<const std::string_view> folds, std::string_view fold) {
    char* tail = SpellPath(start, folds, fold.size() + 1, &m_valueProbe.bytes);
    *tail++ = '\0';
    // An empty name (the key's default value) may have no bytes at all to copy from.
    std::copy(fold.begin(), fold.end(), tail);
    m_valueProbe.hash = std::hash<std::string_view>()(m_valueProbe.bytes);
}

// Linear probing: an empty place ends the run, and the 32-bit tag is compared first to skip most
// byte comparisons. The loop ends because Insert keeps the table at most half full. Places store
// slot index + 1, so 0 means empty.
std::uint32_t RegistryReadCache::Locate(const Probe& probe) const {
    if (m_table.empty())
        return kNone;
    const std::size_t mask = m_table.size() - 1;
    const std::uint32_t tag = TagOf(probe.hash);
    for (std::size_t index = probe.hash & mask;; index = (index + 1) & mask) {
        const Place& place = m_table[index];
        if (place.slot == 0)
            return kNone;
        if (place.tag != tag)
            continue;
        const Slot& slot = m_slots[place.slot - 1];
        if (std::string_view(slot.bytes.data(), slot.keySize) == probe.bytes)
            return place.slot - 1;
    }
}

// An entry counts only when both its kind and the count it was stored with match; a hit becomes
// the newest entry.
std::uint32_t RegistryReadCache::Find(const Probe& probe, std::uint64_t count, Kind kind) {
    const std::uint32_t found = Locate(probe);
    if (found == kNone || m_slots[found].kind != kind || m_slots[found].count != count)
        return kNone;
    Unlink(found);
    LinkNewest(found);
    ++m_hits;
    return found;
}

// The caller appends its name and data after the key and then calls Keep. A reused entry's size is
// taken off m_bytes here and added back by Keep, and its stored key is kept.
RegistryReadCache::Slot& RegistryReadCache::Fill(const Probe& probe, std::uint64_t count, Kind kind,
                                                 std::size_t extra) {
    std::uint32_t index = Locate(probe);
    if (index != kNone) {
        m_bytes -= SizeOf(m_slots[index]);
        Unlink(index);
        Slot& slot = m_slots[index];
        // A buffer far larger than needed is cut to the key: key 20, extra 10 and capacity 400
        // exceed 286, so it shrinks.
        if (slot.bytes.capacity() > slot.keySize + extra + kKeptBuffer)
            std::string(slot.bytes, 0, slot.keySize).swap(slot.bytes);
    } else {
        index = TakeFreeSlot();
        Slot& slot = m_slots[index];
        if (slot.bytes.capacity() > probe.bytes.size() + extra + kKeptBuffer)
            std::string().swap(slot.bytes);
        slot.bytes.reserve(probe.bytes.size() + extra);
        slot.bytes.assign(probe.bytes);
        slot.keySize = static_cast<std::uint32_t>(probe.bytes.size());
        slot.hash = probe.hash;
        Insert(index);
        ++m_entries;
    }
    LinkNewest(index);
    Slot& slot = m_slots[index];
    slot.count = count;
    slot.kind = kind;
    slot.bytes.resize(slot.keySize);
    slot.nameSize = 0;
    return slot;
}

// Oldest entries are dropped until both bounds hold again.
void RegistryReadCache::Keep(const Slot& slot) {
    m_bytes += SizeOf(slot);
    // The slot just filled is the newest, and alone it fits both bounds.
    while (m_entries > kMaxEntries || m_bytes > kMaxBytes)
        Forget(m_oldest);
}

// Freed indices are reused, so the table and the recency links keep pointing at stable indices;
// emplace_back may move every slot, so no Slot reference may be held across this call.
std::uint32_t RegistryReadCache::TakeFreeSlot() {
    if (!m_free.empty()) {
        const std::uint32_t slot = m_free.back();
        m_free.pop_back();
        return slot;
    }
    m_slots.emplace_back();
    return static_cast<std::uint32_t>(m_slots.size() - 1);
}

// Erase runs while the slot still has its hash, which it uses to find the slot's place.
void RegistryReadCache::Forget(std::uint32_t index) {
    Slot& slot = m_slots[index];
    m_bytes -= SizeOf(slot);
    Erase(index);
    Unlink(index);
    slot.kind = Kind::Free;
    if (slot.bytes.capacity() > kKeptBuffer)
        std::string().swap(slot.bytes);
    m_free.push_back(index);
    --m_entries;
}

// Grows before the table would be more than half full: with 32 entries in 64 places, the 33rd
// gives 66 > 64, so the table becomes 128.
void RegistryReadCache::Insert(std::uint32_t slot) {
    if ((m_entries + 1) * 2 > m_table.size())
        GrowTable();
    const std::size_t mask = m_table.size() - 1;
    const std::uint64_t hash = m_slots[slot].hash;
    std::size_t index = hash & mask;
    while (m_table[index].slot != 0)
        index = (index + 1) & mask;
    m_table[index] = {slot + 1, TagOf(hash)};
}

// Backward-shift deletion keeps every later place of the run reachable from its home without
// tombstones.
void RegistryReadCache::Erase(std::uint32_t slot) {
    const std::size_t mask = m_table.size() - 1;
    std::size_t hole = m_slots[slot].hash & mask;
    while (m_table[hole].slot != slot + 1)
        hole = (hole + 1) & mask;
    // Moves back each later place of the run that its home allows into the hole.
    for (std::size_t next = (hole + 1) & mask; m_table[next].slot != 0; next = (next + 1) & mask) {
        // The static_assert keeps the mask below 2^32, so tag & mask equals hash & mask.
        const std::size_t home = m_table[next].tag & mask;
        // Cyclic distances: in a table of 64 with the hole at 10 and next at 12, a home of 11
        // gives 1 < 2 and the place stays; a home of 10 gives 2 < 2, false, so it moves into 10.
        const bool homeAfterHole = ((next - home) & mask) < ((next - hole) & mask);
        if (homeAfterHole)
            continue;
        m_table[hole] = m_table[next];
        hole = next;
    }
    m_table[hole] = {};
}

void RegistryReadCache::GrowTable() {
    std::vector<Place> old(m_table.empty() ? kFirstTableSize : m_table.size() * 2);
    old.swap(m_table);
    // Each place moves by its tag alone, which gives its home: the slots are not read.
    const std::size_t mask = m_table.size() - 1;
    for (const Place& place : old) {
        if (place.slot == 0)
            continue;
        std::size_t index = place.tag & mask;
        while (m_table[index].slot != 0)
            index = (index + 1) & mask;
        m_table[index] = place;
    }
}

// The recency list is doubly linked through slot indices, with kNone at each end; m_newest and
// m_oldest are updated when the slot is at an end.
void RegistryReadCache::Unlink(std::uint32_t index) {
    Slot& slot = m_slots[index];
    (slot.newer == kNone ? m_newest : m_slots[slot.newer].older) = slot.older;
    (slot.older == kNone ? m_oldest : m_slots[slot.older].newer) = slot.newer;
    slot.newer = kNone;
    slot.older = kNone;
}

void RegistryReadCache::LinkNewest(std::uint32_t index) {
    Slot& slot = m_slots[index];
    slot.older = m_newest;
    slot.newer = kNone;
    (m_newest == kNone ? m_oldest : m_slots[m_newest].newer) = index;
    m_newest = index;
}

// Counts the bytes in use, not the buffer's capacity.
std::size_t RegistryReadCache::SizeOf(const Slot& slot) { return kEntryOverhead + slot.bytes.size(); }

// The result points at m_walk and stays valid only until the next FindWalk.
const RegistryReadCache::Walk* RegistryReadCache::FindWalk(std::uint64_t count, std::int64_t start,
                                                           std::span<const std::string_view> folds) {
    SpellWalk(start, folds);
    const std::uint32_t found = Find(m_walkProbe, count, Kind::Walk);
    if (found == kNone)
        return nullptr;
    m_walk = {m_slots[found].result, m_slots[found].target};
    return &m_walk;
}

void RegistryReadCache::AddWalk(std::uint64_t count, std::int64_t start, std::span<const std::string_view> folds,
                                const Walk& walk) {
    SpellWalk(start, folds);
    Slot& slot = Fill(m_walkProbe, count, Kind::Walk, 0);
    slot.result = walk.result;
    slot.target = walk.target;
    Keep(slot);
}

// Ignores the count, so a successful walk stored before a later change still gives its target,
// which may no longer exist. Such hits do not add to m_hits.
std::optional<std::int64_t> RegistryReadCache::KnownKey(std::int64_t start, std::span<const std::string_view> folds) {
    SpellWalk(start, folds);
    const std::uint32_t found = Locate(m_walkProbe);
    if (found == kNone || m_slots[found].kind != Kind::Walk || m_slots[found].result != kRegSuccess)
        return std::nullopt;
    Unlink(found);
    LinkNewest(found);
    return m_slots[found].target;
}

// The slot's bytes hold the key, then nameSize bytes of name, then the data. The views point into
// them and hold only until that slot is next filled or forgotten.
const RegistryReadCache::Value* RegistryReadCache::FindValue(std::uint64_t count, std::int64_t start,
                                                             std::span<const std::string_view> folds,
                                                             std::string_view fold) {
    SpellValue(start, folds, fold);
    const std::uint32_t found = Find(m_valueProbe, count, Kind::Value);
    if (found == kNone)
        return nullptr;
    const Slot& slot = m_slots[found];
    const char* name = slot.bytes.data() + slot.keySize;
    m_found.result = slot.result;
    m_found.name = std::string_view(name, slot.nameSize);
    m_found.type = slot.type;
    m_found.data = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(name) + slot.nameSize,
                                                 slot.bytes.size() - slot.keySize - slot.nameSize);
    return &m_found;
}

void RegistryReadCache::AddValue(std::uint64_t count, std::int64_t start, std::span<const std::string_view> folds,
                                 std::string_view fold, std::uint32_t result, std::string_view name, std::uint32_t type,
                                 std::span<const std::uint8_t> data) {
    SpellValue(start, folds, fold);
    KeepValue(count, result, name, type, data);
}

// Uses m_valueProbe as last spelled by SpellValue. Data over kMaxValueSize is not kept, and any
// earlier entry for the same probe is left as it was.
void RegistryReadCache::KeepValue(std::uint64_t count, std::uint32_t result, std::string_view name, std::uint32_t type,
                                  std::span<const std::uint8_t> data) {
    if (data.size() > kMaxValueSize)
        return;
    Slot& slot = Fill(m_valueProbe, count, Kind::Value, name.size() + data.size());
    slot.result = result;
    slot.type = type;
    slot.nameSize = static_cast<std::uint32_t>(name.size());
    slot.bytes.append(name);
    // Empty data may have a null pointer, so nothing is appended.
    if (!data.empty())
        slot.bytes.append(reinterpret_cast<const char*>(data.data()), data.size());
    Keep(slot);
}

// With the table empty, the next Insert grows it back to kFirstTableSize; m_hits is not reset.
void RegistryReadCache::Clear() {
    m_slots.clear();
    m_free.clear();
    m_table.clear();
    m_newest = kNone;
    m_oldest = kNone;
    m_entries = 0;
    m_bytes = 0;
}

}  // namespace platform::registry_detail
