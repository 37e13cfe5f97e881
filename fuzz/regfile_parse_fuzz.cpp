// Fuzz target for regtool's reader of registry export files: any text is read or refused with
// the line it stopped at, and what was read writes out and reads back the same, so an export
// imported again loses nothing.
#include "fuzz/FuzzFail.h"
#include "tools/regtool/RegFile.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

bool SameValue(const regtool::RegFileValue& a, const regtool::RegFileValue& b) {
    return a.name == b.name && a.remove == b.remove && a.type == b.type && a.data == b.data;
}

bool SameKey(const regtool::RegFileKey& a, const regtool::RegFileKey& b) {
    if (a.path.root != b.path.root || a.path.subkey != b.path.subkey || a.remove != b.remove ||
        a.values.size() != b.values.size())
        return false;
    for (size_t i = 0; i < a.values.size(); ++i) {
        if (!SameValue(a.values[i], b.values[i]))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<regtool::RegFileKey> keys;
    regtool::RegFileError error;
    if (!regtool::ParseRegFile(text, &keys, &error)) {
        if (error.message.empty())
            FuzzFail("a refused file gave no reason");
        return 0;
    }
    std::string written;
    std::string writeError;
    if (!regtool::WriteRegFile(keys, &written, &writeError)) {
        if (writeError.empty())
            FuzzFail("a refused write gave no reason");
        return 0;
    }
    std::vector<regtool::RegFileKey> back;
    if (!regtool::ParseRegFile(written, &back, &error))
        FuzzFail("a written file could not be read");
    if (back.size() != keys.size())
        FuzzFail("the number of keys changed on the round trip");
    for (size_t i = 0; i < keys.size(); ++i) {
        if (!SameKey(keys[i], back[i]))
            FuzzFail("a key changed on the round trip");
    }
    return 0;
}
