/*
 * Keeps each frame in a movable global block, whose handle is not an address: the bytes are
 * reached only between a lock and its unlock.
 */
#include "playback/FrameMemory.h"

#include <windows.h>

#include <cstring>

namespace tolvane {

FrameMemory AllocFrameMemory(const void* bytes, uint32_t length) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_NODISCARD, length);
    if (!block) {
        return nullptr;
    }
    // A movable block of zero bytes has nothing to lock, and GlobalLock would return null, so an
    // empty frame skips the copy instead of failing.
    if (length) {
        void* p = GlobalLock(block);
        if (!p) {
            GlobalFree(block);
            return nullptr;
        }
        std::memcpy(p, bytes, length);
        GlobalUnlock(block);
    }
    return block;
}

void FreeFrameMemory(FrameMemory memory) {
    if (memory) {
        GlobalFree(static_cast<HGLOBAL>(memory));
    }
}

const uint8_t* LockFrameMemory(FrameMemory memory) {
    return static_cast<const uint8_t*>(GlobalLock(static_cast<HGLOBAL>(memory)));
}

void UnlockFrameMemory(FrameMemory memory) {
    GlobalUnlock(static_cast<HGLOBAL>(memory));
}

} // namespace tolvane
