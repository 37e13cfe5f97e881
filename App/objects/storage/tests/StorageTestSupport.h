// Helpers for the storage-manager tests: the storage tree in the registry as text, records
// described field by field, and the record of the examples.
#pragma once

#include "foundation/TaggedRecord.h"
#include "platform/Registry.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace storage_test {

// Where start-up keeps the storage tree below HKEY_LOCAL_MACHINE.
inline constexpr const char* kRootKey = "Software\\Orvik Systems\\Tovra\\Storage Manager";

inline std::string ValueText(const platform::RegValue& value) {
    if (value.type == platform::REG_DWORD && value.data.size() == 4) {
        const uint32_t number = value.data[0] | value.data[1] << 8 | value.data[2] << 16 |
                                static_cast<uint32_t>(value.data[3]) << 24;
        return std::to_string(number);
    }
    if (value.type == platform::REG_SZ && !value.data.empty() && value.data.back() == 0)
        return std::string(value.data.begin(), value.data.end() - 1);
    std::string hex;
    for (uint8_t byte : value.data) {
        char text[3];
        std::snprintf(text, sizeof text, "%02x", byte);
        hex += text;
    }
    return hex;
}

inline void DumpKey(platform::HKEY key, const std::string& path, std::vector<std::string>& lines) {
    platform::RegValue value;
    for (uint32_t i = 0; platform::ReadRegValueAt(key, i, &value) == platform::kRegSuccess; ++i)
        lines.push_back(path + "|" + value.name + "|" + std::to_string(value.type) + "|" + ValueText(value));
    std::string name;
    for (uint32_t i = 0; platform::ReadRegKeyName(key, i, &name) == platform::kRegSuccess; ++i) {
        platform::HKEY subkey = 0;
        if (platform::OpenRegKey(key, name.c_str(), platform::KEY_READ, &subkey) != platform::kRegSuccess)
            continue;
        DumpKey(subkey, path.empty() ? name : path + "\\" + name, lines);
        platform::CloseRegKey(subkey);
    }
}

// Every value below the root key as "key|name|type|value", keys in the registry's order and the
// values of a key in theirs; a key without values does not show.
inline std::vector<std::string> DumpStorage(const char* rootKey = kRootKey) {
    std::vector<std::string> lines;
    platform::HKEY root = 0;
    if (platform::OpenRegKey(platform::HKEY_LOCAL_MACHINE, rootKey, platform::KEY_READ, &root) != platform::kRegSuccess)
        return lines;
    DumpKey(root, "", lines);
    platform::CloseRegKey(root);
    return lines;
}

// The record's fields as "TAG:type=value", sorted, nested records in braces; the id is left out.
inline std::string Describe(const CTaggedRecord& record) {
    std::vector<std::string> fields;
    for (size_t i = 0; i < record.GetFieldCount(); ++i) {
        uint32_t tag = 0;
        char text[5];
        if (!record.GetTagAt(i, tag) || !record.GetTagTextAt(i, text))
            continue;
        std::string field = std::string(text) + ":" + std::to_string(record.GetFieldType(tag)) + "=";
        switch (record.GetFieldType(tag)) {
        case kFieldInt:
            field += std::to_string(record.GetInt(tag));
            break;
        case kFieldString:
            field += record.GetString(tag) != nullptr ? record.GetString(tag) : "";
            break;
        case kFieldDwordArray:
            for (size_t k = 0; k < record.GetFieldLength(tag); ++k)
                field += (k > 0 ? "," : "") + std::to_string(record.GetDwordArray(tag)[k]);
            break;
        case kFieldRecord:
            field += "{" + Describe(*record.GetRecord(tag)) + "}";
            break;
        default:
            field += "?";
        }
        fields.push_back(field);
    }
    std::sort(fields.begin(), fields.end());
    std::string text;
    for (const std::string& field : fields)
        text += (text.empty() ? "" : " ") + field;
    return text;
}

// The user record of the examples: ID__ 5, NAME "Joe" and the nested ADDR {CITY "Oslo"}.
inline CTaggedRecord MakeUserRecord() {
    CTaggedRecord address;
    static_cast<void>(address.SetString(MakeTag("CITY"), "Oslo"));
    CTaggedRecord user;
    user.SetInt(MakeTag("ID__"), 5);
    static_cast<void>(user.SetString(MakeTag("NAME"), "Joe"));
    static_cast<void>(user.SetRecord(MakeTag("ADDR"), &address));
    return user;
}

}  // namespace storage_test
