/*
 * Keeps each frame in an ordinary heap block, so the handle is the block's own address and locking
 * needs no work.
 */
#include "playback/FrameMemory.h"

#include <cstdlib>
#include <cstring>

namespace tolvane {

FrameMemory AllocFrameMemory(const void* bytes, uint32_t length) {
    // malloc(0) may return null, which callers would take for lack of memory, so an empty frame
    // gets one byte.
    void* block = std::malloc(length ? length : 1);
    if (block && length) {
        std::memcpy(block, bytes, length);
    }
    return block;
}

void FreeFrameMemory(FrameMemory memory) {
    std::free(memory);
}

const uint8_t* LockFrameMemory(FrameMemory memory) {
    return static_cast<const uint8_t*>(memory);
}

void UnlockFrameMemory(FrameMemory) {}

} // namespace tolvane
