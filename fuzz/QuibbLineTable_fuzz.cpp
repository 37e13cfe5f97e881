// Feeds arbitrary bytes to the crash reporter's DWARF line-table reader as a
// module's .debug_line (and its string sections), which must never read
// outside them nor loop.
#include "reporter/DwarfLines.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8)
        return 0;
    // The first 8 bytes pick the address looked up; the rest is the table,
    // which also serves as the string sections.
    std::uint64_t address = 0;
    std::memcpy(&address, data, sizeof address);
    std::vector<std::uint8_t> table(data + 8, data + size);
    quibb::DwarfSections sections;
    sections.debugLine = quibb::ByteReader(table.data(), table.size());
    sections.debugLineStr = sections.debugLine;
    sections.debugStr = sections.debugLine;
    quibb::SourceLine line;
    if (quibb::FindSourceLine(sections, address, line) && std::strlen(line.file) >= sizeof line.file)
        __builtin_trap();
    return 0;
}
