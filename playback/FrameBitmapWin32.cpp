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

} // namespace tolvane
