/*
 * Serves small blocks from a free list for their size, or else from the unused end of the newest
 * chunk.
 */
#include "engine/BlockPool.h"

namespace tether {

void* BlockPool::Allocate(std::size_t bytes) {
    if (bytes > LARGEST) return ::operator new (bytes, std::align_val_t{ALIGNMENT});
    std::size_t sizeClass = SizeClass(bytes);
    if (FreeBlock* block = _free[sizeClass]) {
        _free[sizeClass] = block->next;
        return block;
    }
    // Sizes round up to a multiple of 16: 40 bytes is class 3 and takes 48.
    std::size_t rounded = sizeClass * ALIGNMENT;
    // A 0-byte request still takes 16 bytes, which leaves room for the free-list link.
    if (rounded == 0) rounded = ALIGNMENT;
    if (static_cast<std::size_t>(_end - _next) < rounded) {
        // The rest of the last chunk is left unused.
        _chunks.emplace_back(
            static_cast<std::byte*>(::operator new (CHUNK_BYTES, std::align_val_t{ALIGNMENT})));
        _next = _chunks.back().get();
        _end = _next + CHUNK_BYTES;
    }
    void* block = _next;
    _next += rounded;
    return block;
}

void BlockPool::Free(void* block, std::size_t bytes) {
    if (!block) return;
    if (bytes > LARGEST) {
        ::operator delete (block, std::align_val_t{ALIGNMENT});
        return;
    }
    std::size_t sizeClass = SizeClass(bytes);
    // The link overwrites the block's first bytes, so its object must already be destroyed.
    auto* free = static_cast<FreeBlock*>(block);
    free->next = _free[sizeClass];
    _free[sizeClass] = free;
}

}  // namespace tether
