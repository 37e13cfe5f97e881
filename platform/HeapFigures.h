// What the C library's heap holds, for the console's memory command.
//
// Threading: may be called from any thread; the figures are a snapshot.
#pragma once

#include <cstddef>

namespace platform {

struct HeapFigures {
    // Free chunks in the heap's arenas.
    std::size_t freeBytes = 0;
    std::size_t freeBlocks = 0;
    // Bytes handed out from the arenas, and the arenas' whole size.
    std::size_t usedBytes = 0;
    std::size_t arenaBytes = 0;
    // Blocks the library mapped on their own, outside the arenas.
    std::size_t mappedBytes = 0;
    std::size_t mappedBlocks = 0;
};

HeapFigures ReadHeapFigures();

}  // namespace platform
