// Finds the mapping of the process that holds an address, from
// /proc/self/maps, without allocation (safe inside a signal handler).
#pragma once

#include <cstddef>
#include <cstdint>

namespace quibb {

// The longest module path a report names, with its NUL.
inline constexpr std::size_t kModulePathSize = 512;

struct MemoryRegion {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;        // one past the last byte
    std::uint64_t fileOffset = 0;  // offset in the mapped file of start
    bool readable = false;
    // The mapped file, or a name in brackets ("[stack]"), or empty for
    // anonymous memory. Empty as well when the path is too long to keep.
    char path[kModulePathSize] = {};

    bool Contains(std::uintptr_t address) const { return address >= start && address < end; }
    // True when the region maps a file that can be opened by its path.
    bool IsFile() const { return path[0] == '/'; }
};

// Fills region with the mapping that holds address, read from mapsPath (the
// process's own maps by default). False when no mapping holds it or the maps
// cannot be read.
[[nodiscard]] bool FindMemoryRegion(std::uintptr_t address, MemoryRegion& region,
                                    const char* mapsPath = "/proc/self/maps");

}  // namespace quibb
