#include "playback/FrameBitmap.h"

#include <windows.h>

namespace tolvane {

FrameBitmap AllocFrameBitmap(int32_t width, int32_t height, uint8_t** pixels) {
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top row first, as the decoder writes it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        if (bitmap) {
            ::DeleteObject(bitmap);
        }
        return nullptr;
    }
    *pixels = static_cast<uint8_t*>(bits);
    return bitmap;
}

void FreeFrameBitmap(FrameBitmap bitmap) {
    if (bitmap) {
        ::DeleteObject(static_cast<HBITMAP>(bitmap));
    }
}

uint8_t* FrameBitmapPixels(FrameBitmap bitmap, int32_t width, int32_t height) {
    // Only a DIB section of our own layout: the picture view's first bitmap, made compatible
    // with the screen, has no pixels of ours.
    DIBSECTION section = {};
    if (!bitmap || ::GetObjectW(static_cast<HBITMAP>(bitmap), sizeof section, &section) !=
                       static_cast<int>(sizeof section)) {
        return nullptr;
    }
    // Every picture of ours is top row first; the sign of dsBmih's height is not relied on.
    const BITMAP& b = section.dsBm;
    if (!b.bmBits || b.bmWidth != width || b.bmHeight != height || b.bmBitsPixel != 32 ||
        section.dsBmih.biCompression != BI_RGB) {
        return nullptr;
    }
    return static_cast<uint8_t*>(section.dsBm.bmBits);
}

} // namespace tolvane
