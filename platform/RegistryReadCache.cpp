// What a process has read from its registry file, kept while the file is unchanged.
#include "platform/RegistryReadCache.h"

#include "platform/Registry.h"

namespace platform::registry_detail {

const std::string& RegistryReadCache::Probe(std::int64_t start, std::span<const std::string_view> folds) {
    m_probe.assign(reinterpret_cast<const char*>(&start), sizeof start);
    for (std::string_view fold : folds) {
        m_probe.append(fold);
        m_probe.push_back('\\');
    }
    return m_probe;
}

const std::string& RegistryReadCache::Probe(std::int64_t start, std::span<const std::string_view> folds,
                                            std::string_view fold) {
    Probe(start, folds);
    m_probe.push_back('\0');
    m_probe.append(fold);
    return m_probe;
}

template <typename Read>
const Read* RegistryReadCache::Find(std::uint64_t count, const std::string& key) {
    const auto found = m_index.find(key);
    if (found == m_index.end() || found->second->count != count)
        return nullptr;
    const Read* read = std::get_if<Read>(&found->second->read);
    if (read == nullptr)
        return nullptr;
    m_entries.splice(m_entries.begin(), m_entries, found->second);
    ++m_hits;
    return read;
}

RegistryReadCache::Entry& RegistryReadCache::Place(const std::string& key) {
    const auto found = m_index.find(key);
    if (found != m_index.end()) {
        m_bytes -= SizeOf(*found->second);
        m_entries.splice(m_entries.begin(), m_entries, found->second);
        return m_entries.front();
    }
    Entry& entry = m_entries.emplace_front();
    entry.key = key;
    m_index.emplace(entry.key, m_entries.begin());
    return entry;
}

void RegistryReadCache::Keep(const Entry& entry) {
    m_bytes += SizeOf(entry);
    // The entry just placed is first, and alone it fits both bounds.
    while (m_entries.size() > kMaxEntries || m_bytes > kMaxBytes) {
        const Entry& oldest = m_entries.back();
        m_bytes -= SizeOf(oldest);
        m_index.erase(oldest.key);
        m_entries.pop_back();
    }
}

std::size_t RegistryReadCache::SizeOf(const Entry& entry) {
    std::size_t size = kEntryOverhead + entry.key.size();
    if (const Value* value = std::get_if<Value>(&entry.read))
        size += value->name.size() + value->data.size();
    return size;
}

const RegistryReadCache::Walk* RegistryReadCache::FindWalk(std::uint64_t count, std::int64_t start,
                                                           std::span<const std::string_view> folds) {
    return Find<Walk>(count, Probe(start, folds));
}

void RegistryReadCache::AddWalk(std::uint64_t count, std::int64_t start, std::span<const std::string_view> folds,
                                const Walk& walk) {
    Entry& entry = Place(Probe(start, folds));
    entry.count = count;
    entry.read = walk;
    Keep(entry);
}

std::optional<std::int64_t> RegistryReadCache::KnownKey(std::int64_t start, std::span<const std::string_view> folds) {
    const auto found = m_index.find(Probe(start, folds));
    if (found == m_index.end())
        return std::nullopt;
    const Walk* walk = std::get_if<Walk>(&found->second->read);
    if (walk == nullptr || walk->result != kRegSuccess)
        return std::nullopt;
    m_entries.splice(m_entries.begin(), m_entries, found->second);
    return walk->target;
}

const RegistryReadCache::Value* RegistryReadCache::FindValue(std::uint64_t count, std::int64_t start,
                                                             std::span<const std::string_view> folds,
                                                             std::string_view fold) {
    return Find<Value>(count, Probe(start, folds, fold));
}

void RegistryReadCache::AddValue(std::uint64_t count, std::int64_t start, std::span<const std::string_view> folds,
                                 std::string_view fold, std::uint32_t result, std::string_view name, std::uint32_t type,
                                 std::span<const std::uint8_t> data) {
    if (data.size() > kMaxValueSize)
        return;
    Entry& entry = Place(Probe(start, folds, fold));
    entry.count = count;
    // A stale entry for the same read is overwritten in place, keeping its memory.
    Value* value = std::get_if<Value>(&entry.read);
    if (value == nullptr)
        value = &entry.read.emplace<Value>();
    value->result = result;
    value->name.assign(name);
    value->type = type;
    value->data.assign(data.begin(), data.end());
    Keep(entry);
}

void RegistryReadCache::Clear() {
    m_index.clear();
    m_entries.clear();
    m_bytes = 0;
}

}  // namespace platform::registry_detail
