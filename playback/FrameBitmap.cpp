/*
 * Recycles one picture between decodes and decodes JPEG bytes into it. A picture has one owner at
 * a time: Take moves it out of the spare to a decode, and Give moves one back in. The lock covers
 * only the exchange of the handle, so pictures are made and freed outside it.
 */
#include "playback/FrameBitmap.h"

#include <utility>

#include "imaging/JpegDecoder.h"
#include "playback/ThreadSync.h"

namespace tolvane {

SpareFrameBitmap::~SpareFrameBitmap() {
    FreeFrameBitmap(held_);
}

void SpareFrameBitmap::Give(FrameBitmap bitmap) {
    if (!bitmap) {
        return;
    }
    {
        std::lock_guard<SyncMutex> hold(lock_);
        if (keeping_) {
            std::swap(held_, bitmap);
        }
    }
    FreeFrameBitmap(bitmap); // the one held before, or the one given when none is kept
}

FrameBitmap SpareFrameBitmap::Take(int32_t width, int32_t height, uint8_t** pixels) {
    FrameBitmap held;
    {
        std::lock_guard<SyncMutex> hold(lock_);
        held = std::exchange(held_, nullptr);
    }
    // Null pixels stand for an empty spare and for a picture of another size alike; both fall
    // through to a new one.
    if (uint8_t* bits = FrameBitmapPixels(held, width, height)) {
        *pixels = bits;
        return held;
    }
    FreeFrameBitmap(held);
    return AllocFrameBitmap(width, height, pixels);
}

void SpareFrameBitmap::SetKeeping(bool keeping) {
    FrameBitmap held = nullptr;
    {
        std::lock_guard<SyncMutex> hold(lock_);
        // Set under the same lock that empties the spare, so no Give can slip a picture in
        // between.
        keeping_ = keeping;
        if (!keeping) {
            held = std::exchange(held_, nullptr);
        }
    }
    FreeFrameBitmap(held);
}

FrameBitmap DecodeJpegPicture(JpegDecoder& decoder, const uint8_t* bytes, size_t length,
                              const DecodeRegion& region, int32_t width, int32_t height,
                              SpareFrameBitmap* spare) {
    uint8_t* pixels = nullptr;
    FrameBitmap picture =
        spare ? spare->Take(width, height, &pixels) : AllocFrameBitmap(width, height, &pixels);
    if (picture && decoder.Decode(bytes, length, region, width, height, pixels, width * 4)) {
        return picture;
    }
    FreeFrameBitmap(picture);
    return nullptr;
}

} // namespace tolvane
