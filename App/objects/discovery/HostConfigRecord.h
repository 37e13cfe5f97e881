// The host configuration record: what a hub tells other hubs about itself when they ask its
// configuration service: its name, the object types it serves with their service ports, and the
// index of every object it offers of each type.
//
// Fields: per type (in the order of "TLST") a u32 array under the type's indexed tag holding the
// indexes of its objects; then "TLST" (u32 array of the types), "OBJS" (u16 array: objects listed
// per type), "SVCP" (u16 array: service port per type) and "HNAM" (the host's name). A record may
// also carry the texts "UPTM" and "BFLG", which only go into the description of the host.
//
// Value types; each thread keeps its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CTaggedRecord;

// One object type of a host.
struct HostConfigType {
    uint32_t m_nType = 0;
    uint16_t m_nServicePort = 0;
    // The indexes of the host's objects of the type. Written as given; read back without the
    // entries that name no object (0, or too large to be an index).
    std::vector<uint32_t> m_indexes;
};

struct HostConfig {
    // The longest host name and description kept from a received record.
    static constexpr size_t kMaxNameLength = 127;
    static constexpr size_t kMaxDescriptionLength = 63;

    std::string m_name;
    // "UPTM" text + " -> " + "BFLG" text; read only.
    std::string m_description;
    std::vector<HostConfigType> m_types;
};

// The tag of the per-type field: the type number in 7-bit groups with bit 7 set, low group first.
[[nodiscard]] uint32_t HostConfigTypeTag(uint32_t objectType);

// Replaces the record's fields by the configuration. False when a field cannot be stored (more
// than 65535 types or objects of a type).
[[nodiscard]] bool WriteHostConfig(const HostConfig& config, CTaggedRecord& record);

// Reads a record received from another hub. The "OBJS" and "SVCP" arrays must have an entry for
// every type of "TLST", else the record is refused (false). A type's index array shorter than its
// count is read as far as it goes; names and texts too long are cut.
[[nodiscard]] bool ReadHostConfig(const CTaggedRecord& record, HostConfig& config);
