// The seam for frame memory. In the Windows build a frame is a movable global memory block
// (GlobalAlloc with GMEM_MOVEABLE | GMEM_NODISCARD), which the picture view decodes straight from;
// natively it is an ordinary heap block. Portable: the handle is opaque here.
#pragma once

#include <cstdint>

namespace tolvane {

// An HGLOBAL in the Windows build.
using FrameMemory = void*;

// A block of `length` bytes holding a copy of `bytes`, or null when it cannot be allocated.
FrameMemory AllocFrameMemory(const void* bytes, uint32_t length);
// GlobalFree in the Windows build; null is ignored.
void FreeFrameMemory(FrameMemory memory);
// The block's bytes until the matching unlock (GlobalLock / GlobalUnlock).
const uint8_t* LockFrameMemory(FrameMemory memory);
void UnlockFrameMemory(FrameMemory memory);

} // namespace tolvane
