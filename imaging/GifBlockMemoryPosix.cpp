/*
 * Keeps GIF blocks on the heap; malloc(0) may return null, so one byte is asked.
 */
#include <cstdlib>

#include "imaging/GifBlockMemory.h"

namespace tolvane {

void* AllocateGifBlock(uint32_t size) {
    return std::malloc(size ? size : 1);
}

void FreeGifBlock(void* block) {
    std::free(block);
}

} // namespace tolvane
