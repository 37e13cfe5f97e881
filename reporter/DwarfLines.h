// The DWARF line-number table (.debug_line, versions 2 to 5): the source file
// and line of a code address. Reads only through bounds-checked readers and
// allocates nothing, so it is safe inside a signal handler.
#pragma once

#include "reporter/ByteReader.h"

#include <cstddef>
#include <cstdint>

namespace quibb {

// The longest source file name a report names, with its NUL.
inline constexpr std::size_t kSourceFileSize = 256;

struct DwarfSections {
    ByteReader debugLine;
    ByteReader debugLineStr;  // strings of DW_FORM_line_strp (version 5)
    ByteReader debugStr;      // strings of DW_FORM_strp
};

struct SourceLine {
    std::uint32_t line = 0;
    // The file's path (its directory joined to its name when the name is
    // relative), cut to fit; empty when the table does not name it.
    char file[kSourceFileSize] = {};
};

// Finds the row of the line table that covers address: the row with the
// greatest address not above it, in the sequence that holds it, skipping
// rows with line 0. False when no sequence holds the address or the table is
// malformed before one is found.
[[nodiscard]] bool FindSourceLine(const DwarfSections& sections, std::uint64_t address, SourceLine& result);

}  // namespace quibb
