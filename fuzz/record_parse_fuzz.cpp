// Fuzz target for the record parser: any bytes parse cleanly or fail cleanly,
// and a parsed record written and parsed again gives the same record.
#include "foundation/TaggedRecord.h"
#include "fuzz/FuzzFail.h"

#include <vector>

namespace {

std::vector<uint8_t> Write(const CTaggedRecord& record) {
    std::vector<uint8_t> wire(record.GetWireSize());
    if (record.Serialize(wire.data(), wire.size()) != wire.size())
        FuzzFail("a parsed record could not be written");
    return wire;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CTaggedRecord first;
    size_t used = first.Parse(data, size);
    if (used == 0) {
        if (first.GetFieldCount() != 0)
            FuzzFail("a failed parse left fields behind");
        return 0;
    }
    if (used > size || used >= CTaggedRecord::kWireSizeLimit)
        FuzzFail("parse used more bytes than it may");

    // A nested record too short to parse is written back as an empty record
    // of six bytes, so the written form can reach the size limit: then
    // writing must refuse it.
    if (first.GetWireSize() >= CTaggedRecord::kWireSizeLimit) {
        std::vector<uint8_t> buffer(first.GetWireSize());
        if (first.Serialize(buffer.data(), buffer.size()) != 0)
            FuzzFail("an oversized record was written");
        return 0;
    }
    std::vector<uint8_t> wire = Write(first);

    CTaggedRecord second;
    if (second.Parse(wire.data(), wire.size()) != wire.size())
        FuzzFail("a written record did not parse back whole");
    if (second.GetId() != first.GetId())
        FuzzFail("the id changed on the round trip");
    if (Write(second) != wire)
        FuzzFail("the round trip changed the record");

    // A copy goes through the typed setters, which must cope with whatever a
    // parse produced (a text without its NUL gains one, unknown types are left out).
    CTaggedRecord copy(second);
    if (copy.GetId() != second.GetId() || copy.GetFieldCount() > second.GetFieldCount())
        FuzzFail("the copy is not a copy");
    return 0;
}
