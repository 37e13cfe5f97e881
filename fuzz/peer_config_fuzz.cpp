// Fuzz target for what another hub tells about itself: an advertisement datagram (the first 32
// bytes) and a host configuration record (the rest). Anything parses cleanly or is refused, a
// configuration read keeps its limits, and what was read writes and reads back the same.
#include "foundation/TaggedRecord.h"
#include "fuzz/FuzzFail.h"
#include "objects/discovery/AdvertisementPacket.h"
#include "objects/discovery/HostConfigRecord.h"

#include <cstring>
#include <set>

namespace {

bool SameFields(const AdvertisementPacket& a, const AdvertisementPacket& b) {
    return a.m_nAdvSeq == b.m_nAdvSeq && a.m_nVerSeq == b.m_nVerSeq && a.m_nHostId == b.m_nHostId &&
           a.m_nInterval == b.m_nInterval && a.m_nServicePort == b.m_nServicePort;
}

void CheckAdvertisement(const uint8_t* data) {
    AdvertisementPacket::Bytes received;
    std::memcpy(received, data, sizeof received);
    AdvertisementPacket packet;
    if (!packet.Parse(received)) {
        if (!SameFields(packet, AdvertisementPacket()))
            FuzzFail("a refused advertisement changed the fields");
        return;
    }
    AdvertisementPacket::Bytes sent;
    packet.Serialize(sent);
    AdvertisementPacket again;
    if (!again.Parse(sent) || !SameFields(packet, again))
        FuzzFail("an advertisement did not read back");
    // Only the constant and the reserved bytes (8 to 11) are not looked at when reading.
    if (std::memcmp(sent, received, 8) != 0 || std::memcmp(sent + 12, received + 12, sizeof sent - 12) != 0)
        FuzzFail("an accepted advertisement is written differently");
}

bool SameTypes(const HostConfig& a, const HostConfig& b) {
    if (a.m_types.size() != b.m_types.size())
        return false;
    for (size_t i = 0; i < a.m_types.size(); ++i) {
        const HostConfigType& x = a.m_types[i];
        const HostConfigType& y = b.m_types[i];
        if (x.m_nType != y.m_nType || x.m_nServicePort != y.m_nServicePort || x.m_indexes != y.m_indexes)
            return false;
    }
    return true;
}

// True when no two types share the field of their indexes (a record listing a type twice can
// only carry one index list for it).
bool TypeFieldsDistinct(const HostConfig& config) {
    std::set<uint32_t> tags;
    for (const HostConfigType& type : config.m_types) {
        if (!tags.insert(HostConfigTypeTag(type.m_nType)).second)
            return false;
    }
    return true;
}

void CheckHostConfig(const uint8_t* data, size_t size) {
    CTaggedRecord record;
    if (record.Parse(data, size) == 0)
        return;
    HostConfig config;
    if (!ReadHostConfig(record, config))
        return;
    if (config.m_name.size() > HostConfig::kMaxNameLength)
        FuzzFail("a host name was kept longer than its limit");
    if (config.m_description.size() > HostConfig::kMaxDescriptionLength)
        FuzzFail("a host description was kept longer than its limit");
    for (const HostConfigType& type : config.m_types) {
        for (uint32_t index : type.m_indexes) {
            if (index == 0 || index > 0x7FFFFFFFu)
                FuzzFail("an index that names no object was kept");
        }
    }
    if (!TypeFieldsDistinct(config))
        return;
    CTaggedRecord written;
    if (!WriteHostConfig(config, written))
        FuzzFail("a configuration read could not be written");
    HostConfig back;
    if (!ReadHostConfig(written, back))
        FuzzFail("a written configuration was refused");
    if (back.m_name != config.m_name || !SameTypes(back, config))
        FuzzFail("the configuration changed on the round trip");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < AdvertisementPacket::kSize)
        return 0;
    CheckAdvertisement(data);
    CheckHostConfig(data + AdvertisementPacket::kSize, size - AdvertisementPacket::kSize);
    return 0;
}
