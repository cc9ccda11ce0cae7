#include "playback/FrameBitmap.h"

#include <cstdlib>

namespace tolvane {

namespace {

// The picture's size goes in front of its pixels, so the handle stays the pixels' address.
struct Header {
    int32_t width;
    int32_t height;
    int32_t unused[2]; // keeps the pixels 16-byte aligned
};

Header* HeaderOf(FrameBitmap bitmap) {
    return reinterpret_cast<Header*>(static_cast<uint8_t*>(bitmap) - sizeof(Header));
}

} // namespace

FrameBitmap AllocFrameBitmap(int32_t width, int32_t height, uint8_t** pixels) {
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    void* block =
        std::malloc(sizeof(Header) + static_cast<size_t>(width) * 4 * static_cast<size_t>(height));
    if (!block) {
        return nullptr;
    }
    Header* header = static_cast<Header*>(block);
    header->width = width;
    header->height = height;
    *pixels = reinterpret_cast<uint8_t*>(header + 1);
    return *pixels;
}

void FreeFrameBitmap(FrameBitmap bitmap) {
    if (bitmap) {
        std::free(HeaderOf(bitmap));
    }
}

uint8_t* FrameBitmapPixels(FrameBitmap bitmap, int32_t width, int32_t height) {
    if (!bitmap || HeaderOf(bitmap)->width != width || HeaderOf(bitmap)->height != height) {
        return nullptr;
    }
    return static_cast<uint8_t*>(bitmap);
}

} // namespace tolvane
