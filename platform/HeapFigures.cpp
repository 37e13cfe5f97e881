// The heap's figures from the GNU C library's arena statistics.
#include "platform/HeapFigures.h"

#include <malloc.h>

namespace platform {

HeapFigures ReadHeapFigures() {
    const struct mallinfo2 info = mallinfo2();
    HeapFigures figures;
    figures.freeBytes = info.fordblks;
    figures.freeBlocks = info.ordblks;
    figures.usedBytes = info.uordblks;
    figures.arenaBytes = info.arena;
    figures.mappedBytes = info.hblkhd;
    figures.mappedBlocks = info.hblks;
    return figures;
}

}  // namespace platform
