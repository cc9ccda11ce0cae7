// The memory that receives a cut GIF frame. In the Windows build it is a fixed global memory
// block (GlobalAlloc with GMEM_FIXED), so the handle is also the address of the bytes and the
// picture decoder can read it through a stream on global memory; natively it is heap memory.
#pragma once

#include <cstdint>

namespace tolvane {

// Null when the memory cannot be had.
void* AllocateGifBlock(uint32_t size);
void FreeGifBlock(void* block);

} // namespace tolvane
