// What a process has read from its registry file, kept while the file is unchanged.
#include "platform/RegistryReadCache.h"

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

const RegistryReadCache::Walk* RegistryReadCache::FindWalk(std::uint64_t count, std::int64_t start,
                                                           std::span<const std::string_view> folds) {
    const auto found = m_walks.find(Probe(start, folds));
    if (found == m_walks.end() || found->second.count != count)
        return nullptr;
    return &found->second.entry;
}

void RegistryReadCache::AddWalk(std::uint64_t count, std::int64_t start, std::span<const std::string_view> folds,
                                const Walk& walk) {
    const std::string& key = Probe(start, folds);
    auto found = m_walks.find(key);
    if (found == m_walks.end()) {
        if (!HasRoomFor(key.size()))
            Clear();
        found = m_walks.emplace(key, Counted<Walk>{}).first;
        m_bytes += key.size();
    }
    found->second = {count, walk};
}

const RegistryReadCache::Value* RegistryReadCache::FindValue(std::uint64_t count, std::int64_t start,
                                                             std::span<const std::string_view> folds,
                                                             std::string_view fold) {
    const auto found = m_values.find(Probe(start, folds, fold));
    if (found == m_values.end() || found->second.count != count)
        return nullptr;
    return &found->second.entry;
}

void RegistryReadCache::AddValue(std::uint64_t count, std::int64_t start, std::span<const std::string_view> folds,
                                 std::string_view fold, std::uint32_t result, std::string_view name, std::uint32_t type,
                                 std::span<const std::uint8_t> data) {
    if (data.size() > kMaxValueSize)
        return;
    const std::string& key = Probe(start, folds, fold);
    const std::size_t size = key.size() + name.size() + data.size();
    // A stale entry for the same read is overwritten in place, keeping its memory.
    auto found = m_values.find(key);
    if (found != m_values.end()) {
        m_bytes -= key.size() + found->second.entry.name.size() + found->second.entry.data.size();
        if (m_bytes + size > kMaxBytes) {
            Clear();
            found = m_values.end();
        }
    } else if (!HasRoomFor(size)) {
        Clear();
    }
    if (found == m_values.end())
        found = m_values.emplace(key, Counted<Value>{}).first;
    Counted<Value>& counted = found->second;
    counted.count = count;
    counted.entry.result = result;
    counted.entry.name.assign(name);
    counted.entry.type = type;
    counted.entry.data.assign(data.begin(), data.end());
    m_bytes += size;
}

bool RegistryReadCache::HasRoomFor(std::size_t size) const {
    return m_walks.size() + m_values.size() < kMaxEntries && m_bytes + size <= kMaxBytes;
}

void RegistryReadCache::Clear() {
    m_walks.clear();
    m_values.clear();
    m_bytes = 0;
}

}  // namespace platform::registry_detail
