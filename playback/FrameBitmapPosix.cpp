#include "playback/FrameBitmap.h"

#include <cstdlib>

namespace tolvane {

FrameBitmap AllocFrameBitmap(int32_t width, int32_t height, uint8_t** pixels) {
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    void* block = std::malloc(static_cast<size_t>(width) * 4 * static_cast<size_t>(height));
    *pixels = static_cast<uint8_t*>(block);
    return block;
}

void FreeFrameBitmap(FrameBitmap bitmap) {
    std::free(bitmap);
}

} // namespace tolvane
