// The seam for decoded frames: a picture of 32 bits per pixel (blue, green, red, unused), top
// row first, made on the worker thread and shown by the window. In the Windows build it is a DIB
// section (an HBITMAP, selected straight into the picture view's surface); natively a heap
// block. Portable: the handle is opaque here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "playback/ThreadSync.h"

namespace tolvane {

class JpegDecoder;
struct DecodeRegion;

using FrameBitmap = void*;

// A picture of width by height pixels (stride width * 4 bytes) and its pixels, or null.
FrameBitmap AllocFrameBitmap(int32_t width, int32_t height, uint8_t** pixels);
// DeleteObject in the Windows build; null is ignored.
void FreeFrameBitmap(FrameBitmap bitmap);
// The pixels of a picture AllocFrameBitmap made, when it is width by height; otherwise null (a
// picture of another size, or a bitmap that is no such picture).
uint8_t* FrameBitmapPixels(FrameBitmap bitmap, int32_t width, int32_t height);

// One picture kept for the next decode at its size: the window gives back the picture that a
// new one replaced on screen, and the decodes take it. Decoding into pages already touched costs
// less than into a new picture; under Wine a new 1920x1080 one adds about 5 ms to the decode.
// Holds one picture at most. Any thread.
class SpareFrameBitmap {
public:
    SpareFrameBitmap() = default;
    ~SpareFrameBitmap();
    SpareFrameBitmap(const SpareFrameBitmap&) = delete;
    SpareFrameBitmap& operator=(const SpareFrameBitmap&) = delete;

    // Keeps `bitmap` (no longer the caller's), freeing the one held before; null is ignored.
    void Give(FrameBitmap bitmap);
    // The picture held when it is width by height, now the caller's; otherwise a new one
    // (AllocFrameBitmap), and a held one of another size is freed.
    FrameBitmap Take(int32_t width, int32_t height, uint8_t** pixels);
    // Benchmarks: false frees every picture given back, so that each decode makes its own.
    void SetKeeping(bool keeping);

private:
    SyncMutex lock_;
    FrameBitmap held_ = nullptr;
    bool keeping_ = true;
};

// The JPEG's `region` decoded at width by height into a picture taken from `spare` (a new one
// where it is null): the picture, or null when it could not be made or the bytes do not decode.
FrameBitmap DecodeJpegPicture(JpegDecoder& decoder, const uint8_t* bytes, size_t length,
                              const DecodeRegion& region, int32_t width, int32_t height,
                              SpareFrameBitmap* spare);

} // namespace tolvane
