// The host configuration record: writing this hub's and reading another hub's.
#include "objects/discovery/HostConfigRecord.h"

#include "foundation/TaggedRecord.h"

#include <algorithm>
#include <limits>

namespace {

const uint32_t kTypeListTag = MakeTag("TLST");
const uint32_t kCountsTag = MakeTag("OBJS");
const uint32_t kPortsTag = MakeTag("SVCP");
const uint32_t kNameTag = MakeTag("HNAM");
const uint32_t kUptimeTag = MakeTag("UPTM");
const uint32_t kFlagsTag = MakeTag("BFLG");

constexpr const char* kDescriptionJoin = " -> ";
// This is 2147483647. Any index that is kept therefore fits an int32_t when the updater casts it.
constexpr uint32_t kLargestIndex = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());

// The text of a field, cut to `limit` characters; empty when missing.
std::string TextOf(const CTaggedRecord& record, uint32_t tag, size_t limit) {
    const char* text = record.GetString(tag);
    // A missing or non-text field reads as an empty string, not as a failure, so a record without
    // "HNAM" still reads.
    if (text == nullptr)
        return {};
    // Received texts are NUL-terminated in memory, and never longer than their field.
    return std::string(text, std::min(limit, std::char_traits<char>::length(text)));
}

// A u16 array field with at least `count` elements, or null.
const uint16_t* WordArrayOf(const CTaggedRecord& record, uint32_t tag, size_t count) {
    // Checking both the field type and the length lets the caller index `count` elements without
    // reading past the array.
    if (record.GetFieldType(tag) != kFieldWordArray || record.GetFieldLength(tag) < count)
        return nullptr;
    return record.GetWordArray(tag);
}

// The indexes listed for one type: the first `count` entries that are present and name an object.
std::vector<uint32_t> IndexesOf(const CTaggedRecord& record, uint32_t objectType, size_t count) {
    const uint32_t tag = HostConfigTypeTag(objectType);
    std::vector<uint32_t> indexes;
    if (record.GetFieldType(tag) != kFieldDwordArray)
        return indexes;
    const uint32_t* entries = record.GetDwordArray(tag);
    // Takes the smaller of the listed count and the stored length: a count of 5 over an array of 3
    // reads 3 entries.
    const size_t present = std::min(count, record.GetFieldLength(tag));
    for (size_t i = 0; i < present; ++i) {
        // Drops 0 and anything above kLargestIndex. For example, 0x80000000 is skipped, not turned
        // into a negative index.
        if (entries[i] != 0 && entries[i] <= kLargestIndex)
            indexes.push_back(entries[i]);
    }
    return indexes;
}

std::string DescriptionOf(const CTaggedRecord& record) {
    std::string description = TextOf(record, kUptimeTag, HostConfig::kMaxDescriptionLength);
    description += kDescriptionJoin;
    description += TextOf(record, kFlagsTag, HostConfig::kMaxDescriptionLength);
    // Each text is already cut to 63, and the joined text is cut again. A 60-character uptime plus
    // the 4-character join gives 64, which is cut to 63, so nothing of the flags text survives.
    description.resize(std::min(description.size(), HostConfig::kMaxDescriptionLength));
    return description;
}

}  // namespace

uint32_t HostConfigTypeTag(uint32_t objectType) {
    char text[5] = {};
    // A type that MakeIndexedTag cannot encode yields tag 0.
    if (MakeIndexedTag(static_cast<int32_t>(objectType), text, nullptr) == nullptr)
        return 0;
    return MakeTag(text);
}

bool WriteHostConfig(const HostConfig& config, CTaggedRecord& record) {
    // Because every field is removed first, the record ends up holding only what this call stores.
    record.RemoveAll();
    const size_t typeCount = config.m_types.size();
    std::vector<uint32_t> types;
    std::vector<uint16_t> counts;
    std::vector<uint16_t> ports;
    for (const HostConfigType& entry : config.m_types) {
        // The size is checked before it is cast to u16 below, so an over-long index list fails
        // instead of wrapping its count.
        if (entry.m_indexes.size() > CTaggedRecord::kMaxFieldElements)
            return false;
        types.push_back(entry.m_nType);
        counts.push_back(static_cast<uint16_t>(entry.m_indexes.size()));
        ports.push_back(entry.m_nServicePort);
        if (!record.SetDwordArray(HostConfigTypeTag(entry.m_nType), entry.m_indexes.size(), entry.m_indexes.data()))
            return false;
    }
    // "TLST", "OBJS" and "SVCP" are parallel arrays with the same element i for each type. The &&
    // chain stops at the first store that fails.
    return record.SetDwordArray(kTypeListTag, typeCount, types.data()) &&
           record.SetWordArray(kCountsTag, typeCount, counts.data()) &&
           record.SetWordArray(kPortsTag, typeCount, ports.data()) && record.SetString(kNameTag, config.m_name.c_str());
}

bool ReadHostConfig(const CTaggedRecord& record, HostConfig& config) {
    // A "TLST" field of any other type counts as no types at all.
    const size_t typeCount = record.GetFieldType(kTypeListTag) == kFieldDwordArray ? record.GetFieldLength(kTypeListTag)
                                                                                   : 0;
    const uint32_t* types = record.GetDwordArray(kTypeListTag);
    const uint16_t* counts = WordArrayOf(record, kCountsTag, typeCount);
    const uint16_t* ports = WordArrayOf(record, kPortsTag, typeCount);
    // With zero types, missing "OBJS" and "SVCP" arrays are accepted, and the record reads as a
    // name and a description only.
    if (typeCount > 0 && (counts == nullptr || ports == nullptr))
        return false;
    // `config` is only written after the check above, so a refused record leaves it unchanged.
    config.m_name = TextOf(record, kNameTag, HostConfig::kMaxNameLength);
    config.m_description = DescriptionOf(record);
    config.m_types.clear();
    for (size_t i = 0; i < typeCount; ++i)
        config.m_types.push_back({types[i], ports[i], IndexesOf(record, types[i], counts[i])});
    return true;
}
