// Decodes a JPEG picture with libjpeg-turbo straight to a display size: at the smallest DCT
// scale (1/1, 1/2, 1/4 or 1/8) that is still at least that size, then resampled to it exactly.
// Output is 32-bit, blue-green-red-unused, top row first: the layout of a 32-bit DIB section
// made with a negative height. Portable; one decoder serves one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/PixelScaler.h"

namespace tolvane {

// The part of a picture to show, in fractions of its width and height; the whole by default.
struct DecodeRegion {
    double left = 0;
    double top = 0;
    double width = 1;
    double height = 1;

    bool Whole() const { return left <= 0 && top <= 0 && width >= 1 && height >= 1; }
};

class JpegDecoder {
public:
    JpegDecoder();
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // The picture's size from its header; false for data libjpeg-turbo does not take as JPEG,
    // and for a picture that may not be decoded (imaging/PictureSize.h: over 16384 pixels on a
    // side or 64 megapixels, or a size its header does not give).
    bool ReadSize(const uint8_t* data, size_t size, int* width, int* height);
    // The DCT scale Decode uses for a picture of the given size shown at the display size:
    // the denominator 1, 2, 4 or 8.
    static int ScaleDenominator(int width, int height, int displayWidth, int displayHeight);
    // Decodes into out (stride in bytes, at least displayWidth * 4). False when the data is not
    // a JPEG, is damaged (any warning counts), or memory ran out: out may then hold part of a
    // picture and must not be shown.
    bool Decode(const uint8_t* data, size_t size, int displayWidth, int displayHeight, uint8_t* out,
                int stride);
    // The same for a part of the picture stretched to the display size: decoded at the scale
    // that part needs, so a zoomed part shows the picture's own pixels, not a shrink blown up.
    bool Decode(const uint8_t* data, size_t size, const DecodeRegion& region, int displayWidth,
                int displayHeight, uint8_t* out, int stride);

private:
    struct Session; // libjpeg's decompressor and its error and progress handlers
    bool DecodePart(const uint8_t* data, size_t size, const DecodeRegion& region, int displayWidth,
                    int displayHeight, uint8_t* out, int stride);
    // Decodes at the DCT scale 1/denominator, which gives exactly width x height, into out.
    bool DecodeScaled(const uint8_t* data, size_t size, int denominator, int width, int height,
                      uint8_t* out, int stride);

    Session* session_ = nullptr; // null when it could not be made: nothing decodes
    std::vector<uint8_t> scaled_;
    PixelScaler scaler_;
};

} // namespace tolvane
