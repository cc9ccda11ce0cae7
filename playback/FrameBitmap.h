// The seam for decoded frames: a picture of 32 bits per pixel (blue, green, red, unused), top
// row first, made on the worker thread and shown by the window. In the Windows build it is a DIB
// section (an HBITMAP, selected straight into the picture view's surface); natively a heap
// block. Portable: the handle is opaque here.
#pragma once

#include <cstdint>

namespace tolvane {

using FrameBitmap = void*;

// A picture of width by height pixels (stride width * 4 bytes) and its pixels, or null.
FrameBitmap AllocFrameBitmap(int32_t width, int32_t height, uint8_t** pixels);
// DeleteObject in the Windows build; null is ignored.
void FreeFrameBitmap(FrameBitmap bitmap);

} // namespace tolvane
