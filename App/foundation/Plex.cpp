// CPlex: allocation and release of the chained entry blocks.
#include "foundation/Plex.h"

#include <limits>
#include <new>

CPlex* CPlex::Create(CPlex*& head, size_t count, size_t entrySize) {
    // This keeps sizeof(CPlex) + count * entrySize from wrapping: with entrySize 16, any count
    // above (SIZE_MAX - header) / 16 throws. An entrySize of 0 allocates just the header.
    if (entrySize != 0 && count > (std::numeric_limits<size_t>::max() - sizeof(CPlex)) / entrySize)
        throw std::bad_alloc();
    void* memory = ::operator new(sizeof(CPlex) + count * entrySize);
    CPlex* block = ::new (memory) CPlex;
    block->m_pNext = head;
    head = block;
    return block;
}

void CPlex::FreeDataChain() {
    CPlex* block = this;
    while (block != nullptr) {
        // The next link is read first, because the block is gone once destroyed and freed.
        CPlex* next = block->m_pNext;
        block->~CPlex();
        ::operator delete(block);
        block = next;
    }
}
