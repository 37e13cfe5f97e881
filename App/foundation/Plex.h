// CPlex: the block allocator under the hash maps; blocks of fixed-size entries
// chained newest first and freed only all together.
#pragma once

#include <cstddef>

// Header of one block; the block's entries follow it directly. The header is
// as large as the strictest fundamental alignment, so the entries behind it
// are aligned for any key and value type.
struct alignas(alignof(std::max_align_t)) CPlex {
    CPlex* m_pNext = nullptr;

    // Allocates one block with room for count entries of entrySize bytes and
    // links it at the front of the chain at head. Running out of memory (or a
    // size that does not fit in memory at all) throws std::bad_alloc, as any
    // other allocation of the program does.
    static CPlex* Create(CPlex*& head, size_t count, size_t entrySize);

    // The first entry of this block.
    void* data() { return this + 1; }

    // Frees this block and every block after it in the chain.
    void FreeDataChain();
};
