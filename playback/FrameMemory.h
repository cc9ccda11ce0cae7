// The seam for frame memory. In the Windows build a frame is a movable global memory block
// (GlobalAlloc with GMEM_MOVEABLE | GMEM_NODISCARD), which the picture view decodes straight from;
// natively it is an ordinary heap block. Portable: the handle is opaque here.
#pragma once

#include <cstdint>

namespace tolvane {

// An HGLOBAL in the Windows build.
using FrameMemory = void*;

// The capacity a buffer reused from frame to frame grows to for a frame of `length` bytes: a
// quarter to spare, so that frames a little larger than those before need no fresh memory (fresh
// pages are faulted in one by one, which is most of what a copy into them costs).
inline uint64_t FrameRoomFor(uint32_t length) {
    return static_cast<uint64_t>(length) + length / 4;
}

// A block of `length` bytes holding a copy of `bytes`, or null when it cannot be allocated.
FrameMemory AllocFrameMemory(const void* bytes, uint32_t length);
// GlobalFree in the Windows build; null is ignored.
void FreeFrameMemory(FrameMemory memory);
// The block's bytes until the matching unlock (GlobalLock / GlobalUnlock).
const uint8_t* LockFrameMemory(FrameMemory memory);
void UnlockFrameMemory(FrameMemory memory);

} // namespace tolvane
