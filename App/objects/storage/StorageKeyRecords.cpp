// Writing tagged records into registry keys and reading them back.
#include "objects/storage/StorageKeyRecords.h"

#include "RegistryAccess/RegKeyHandle.h"
#include "foundation/TaggedRecord.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Value names: the tag's text, "[TAG]" for an array's count and "TAG[i]" for its elements.
constexpr size_t kMaxTagText = 4;
constexpr size_t kMaxCountName = kMaxTagText + 2;
// Subkey names: "~" and the tag's text.
constexpr char kNestedPrefix = '~';
constexpr size_t kMaxNestedName = kMaxTagText + 1;

std::string CountName(const char* tagText) { return std::string("[") + tagText + "]"; }

std::string ElementName(const char* tagText, size_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "%s[%zu]", tagText, index);
    return name;
}

std::string NestedName(const char* tagText) { return std::string(1, kNestedPrefix) + tagText; }

// A REG_DWORD's value from its bytes, least significant first; a shorter value is zero-filled.
uint32_t DwordOf(const platform::RegValue& value) {
    uint32_t result = 0;
    for (size_t i = 0; i < value.data.size() && i < 4; ++i)
        result |= static_cast<uint32_t>(value.data[i]) << (8 * i);
    return result;
}

// A text value's characters up to its first zero byte, or all of them when it has none.
std::string TextOf(const platform::RegValue& value) {
    const auto* bytes = reinterpret_cast<const char*>(value.data.data());
    return std::string(bytes, strnlen(bytes, value.data.size()));
}

bool WriteDwordArray(CRegKeyHandle& key, const CTaggedRecord& record, uint32_t tag, const char* tagText) {
    const size_t count = record.GetFieldLength(tag);
    const uint32_t* values = record.GetDwordArray(tag);
    if (key.SetDword(CountName(tagText).c_str(), static_cast<uint32_t>(count)) != platform::kRegSuccess)
        return false;
    for (size_t i = 0; i < count; ++i) {
        if (key.SetDword(ElementName(tagText, i).c_str(), values[i]) != platform::kRegSuccess)
            return false;
    }
    return true;
}

bool WriteNested(CRegKeyHandle& key, const CTaggedRecord& record, uint32_t tag, const char* tagText) {
    const CTaggedRecord* nested = record.GetRecord(tag);
    CRegKeyHandle subkey;
    if (nested == nullptr ||
        subkey.OpenOrCreate(key, NestedName(tagText).c_str(), platform::KEY_WRITE, nullptr) != platform::kRegSuccess)
        return false;
    return WriteRecordToKey(subkey, *nested);
}

bool WriteField(CRegKeyHandle& key, const CTaggedRecord& record, size_t index) {
    uint32_t tag = 0;
    char tagText[5];
    if (!record.GetTagAt(index, tag) || !record.GetTagTextAt(index, tagText))
        return false;
    switch (record.GetFieldType(tag)) {
    case kFieldInt:
        return key.SetDword(tagText, static_cast<uint32_t>(record.GetInt(tag))) == platform::kRegSuccess;
    case kFieldString: {
        const char* text = record.GetString(tag);
        return key.SetString(tagText, text != nullptr ? text : "") == platform::kRegSuccess;
    }
    case kFieldDwordArray:
        return WriteDwordArray(key, record, tag, tagText);
    case kFieldRecord:
        return WriteNested(key, record, tag, tagText);
    default:
        return false;
    }
}

// An array value "[TAG]" with its count n, and its elements "TAG[0]" to "TAG[n-1]".
bool ReadDwordArray(CRegKeyHandle& key, const platform::RegValue& countValue, uint32_t valueCount,
                    CTaggedRecord& record) {
    const std::string& name = countValue.name;
    if (name.size() > kMaxCountName || countValue.type != platform::REG_DWORD || name.back() != ']')
        return false;
    const std::string tagText = name.substr(1, name.size() - 2);
    const uint32_t tag = MakeTag(tagText.c_str());
    const uint32_t count = DwordOf(countValue);
    // Every element is a value of its own, so a count beyond the key's values cannot be right.
    if (count > valueCount || !record.SetDwordArray(tag, count, nullptr))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t element = 0;
        if (key.QueryDword(ElementName(tagText.c_str(), i).c_str(), &element) != platform::kRegSuccess ||
            !record.SetDwordAt(tag, i, element))
            return false;
    }
    return true;
}

bool ReadValue(CRegKeyHandle& key, const platform::RegValue& value, uint32_t valueCount, CTaggedRecord& record) {
    if (!value.name.empty() && value.name.front() == '[')
        return ReadDwordArray(key, value, valueCount, record);
    if (value.name.find('[') != std::string::npos)
        return true;  // an array element, read with its count
    if (value.name.size() > kMaxTagText)
        return false;
    const uint32_t tag = MakeTag(value.name.c_str());
    if (value.type == platform::REG_DWORD)
        return record.SetInt(tag, static_cast<int32_t>(DwordOf(value)));
    return record.SetString(tag, TextOf(value).c_str());
}

bool ReadNested(CRegKeyHandle& key, const std::string& name, uint32_t depth, CTaggedRecord& record);

bool ReadKey(CRegKeyHandle& key, uint32_t depth, CTaggedRecord& record) {
    platform::RegKeyInfo info;
    if (platform::QueryRegKeyInfo(key.GetKey(), &info) != platform::kRegSuccess)
        return false;
    for (uint32_t index = 0;; ++index) {
        platform::RegValue value;
        const uint32_t result = platform::ReadRegValueAt(key.GetKey(), index, &value);
        if (result == platform::kRegNoMoreItems)
            break;
        if (result != platform::kRegSuccess || !ReadValue(key, value, info.values, record))
            return false;
    }
    for (uint32_t index = 0;; ++index) {
        std::string name;
        const uint32_t result = platform::ReadRegKeyName(key.GetKey(), index, &name);
        if (result == platform::kRegNoMoreItems)
            return true;
        if (result != platform::kRegSuccess || !ReadNested(key, name, depth, record))
            return false;
    }
}

// A subkey "~TAG" becomes the nested record TAG; other subkeys are not part of the record.
bool ReadNested(CRegKeyHandle& key, const std::string& name, uint32_t depth, CTaggedRecord& record) {
    if (name.empty() || name.front() != kNestedPrefix)
        return true;
    // Records nested deeper than a record may be cannot travel or be used.
    if (name.size() > kMaxNestedName || depth >= CTaggedRecord::kMaxNestingDepth)
        return false;
    CRegKeyHandle subkey;
    if (subkey.Open(key, name.c_str(), platform::KEY_READ) != platform::kRegSuccess)
        return false;
    CTaggedRecord nested;
    if (!ReadKey(subkey, depth + 1, nested))
        return false;
    return record.SetRecord(MakeTag(name.c_str() + 1), &nested);
}

}  // namespace

bool WriteRecordToKey(CRegKeyHandle& key, const CTaggedRecord& record) {
    for (size_t index = 0; index < record.GetFieldCount(); ++index) {
        if (!WriteField(key, record, index))
            return false;
    }
    return true;
}

bool ReadRecordFromKey(CRegKeyHandle& key, CTaggedRecord& record) { return ReadKey(key, 0, record); }
