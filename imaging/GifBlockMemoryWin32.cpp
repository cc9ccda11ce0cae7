/*
 * Pairs GlobalAlloc with GlobalFree for GIF blocks; a null block is not passed on.
 */
#include <windows.h>

#include "imaging/GifBlockMemory.h"

namespace tolvane {

void* AllocateGifBlock(uint32_t size) {
    return ::GlobalAlloc(GMEM_FIXED, size);
}

void FreeGifBlock(void* block) {
    if (block) {
        ::GlobalFree(static_cast<HGLOBAL>(block));
    }
}

} // namespace tolvane
