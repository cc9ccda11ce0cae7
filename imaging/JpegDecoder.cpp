#include "imaging/JpegDecoder.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "imaging/PictureSize.h"

namespace tolvane {

namespace {

// Same flags as djpeg's defaults (accurate DCT, smooth upsampling); a progressive picture of
// more than 500 scans is refused, so a crafted file cannot spin the decoder.
constexpr int kFlags = TJFLAG_LIMITSCANS | TJFLAG_NOREALLOC;

int Scaled(int dimension, int denominator) {
    return (dimension + denominator - 1) / denominator;
}

// A picture cut short (a warning such as "premature end of data") still counts as decoded: the
// part that arrived is shown, as the platform's decoder shows it, and such a frame does not go
// on to that slower decoder on the window's thread.
bool Decompressed(tjhandle tj, int result) {
    return result == 0 || tjGetErrorCode(tj) == TJERR_WARNING;
}

} // namespace

JpegDecoder::JpegDecoder() : handle_(tjInitDecompress()) {}

JpegDecoder::~JpegDecoder() {
    if (handle_) {
        tjDestroy(static_cast<tjhandle>(handle_));
    }
}

bool JpegDecoder::ReadSize(const uint8_t* data, size_t size, int* width, int* height) {
    // A picture too large to decode safely is refused before libjpeg-turbo sees it.
    if (!handle_ || !data || size == 0 || size > 0xFFFFFFFFu || !PictureMayBeDecoded(data, size)) {
        return false;
    }
    int subsampling = 0;
    int colourspace = 0;
    return tjDecompressHeader3(static_cast<tjhandle>(handle_), data,
                               static_cast<unsigned long>(size), width, height, &subsampling,
                               &colourspace) == 0 &&
           *width > 0 && *height > 0 && static_cast<uint32_t>(*width) <= kMaxPictureSide &&
           static_cast<uint32_t>(*height) <= kMaxPictureSide &&
           uint64_t{static_cast<uint32_t>(*width)} * static_cast<uint32_t>(*height) <=
               kMaxPicturePixels;
}

int JpegDecoder::ScaleDenominator(int width, int height, int displayWidth, int displayHeight) {
    int chosen = 1;
    for (int d = 2; d <= 8; d *= 2) {
        if (Scaled(width, d) >= displayWidth && Scaled(height, d) >= displayHeight) {
            chosen = d;
        }
    }
    return chosen;
}

bool JpegDecoder::Decode(const uint8_t* data, size_t size, int displayWidth, int displayHeight,
                         uint8_t* out, int stride) {
    return Decode(data, size, DecodeRegion(), displayWidth, displayHeight, out, stride);
}

bool JpegDecoder::Decode(const uint8_t* data, size_t size, const DecodeRegion& region,
                         int displayWidth, int displayHeight, uint8_t* out, int stride) {
    if (!region.Whole()) {
        return DecodePart(data, size, region, displayWidth, displayHeight, out, stride);
    }
    int width = 0;
    int height = 0;
    if (displayWidth < 1 || displayHeight < 1 || !out || stride < displayWidth * 4 ||
        !ReadSize(data, size, &width, &height)) {
        return false;
    }
    const int d = ScaleDenominator(width, height, displayWidth, displayHeight);
    const int w = Scaled(width, d);
    const int h = Scaled(height, d);
    tjhandle tj = static_cast<tjhandle>(handle_);
    const auto length = static_cast<unsigned long>(size);
    if (w == displayWidth && h == displayHeight) {
        return Decompressed(tj,
                            tjDecompress2(tj, data, length, out, w, stride, h, TJPF_BGRX, kFlags));
    }
    try {
        scaled_.resize(static_cast<size_t>(w) * 4 * static_cast<size_t>(h));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!Decompressed(
            tj, tjDecompress2(tj, data, length, scaled_.data(), w, w * 4, h, TJPF_BGRX, kFlags))) {
        return false;
    }
    return scaler_.Scale(scaled_.data(), w, h, w * 4, out, displayWidth, displayHeight, stride);
}

bool JpegDecoder::DecodePart(const uint8_t* data, size_t size, const DecodeRegion& region,
                             int displayWidth, int displayHeight, uint8_t* out, int stride) {
    int width = 0;
    int height = 0;
    if (displayWidth < 1 || displayHeight < 1 || !out || stride < displayWidth * 4 ||
        !ReadSize(data, size, &width, &height) || !(region.width > 0) || !(region.height > 0)) {
        return false;
    }
    // The part in the picture's pixels, held inside it.
    const double partWidth = std::min(1.0, region.width) * width;
    const double partHeight = std::min(1.0, region.height) * height;
    const double partLeft = std::clamp(region.left * width, 0.0, width - partWidth);
    const double partTop = std::clamp(region.top * height, 0.0, height - partHeight);
    // The smallest DCT scale at which the part still covers the display.
    int d = 1;
    for (int k = 2; k <= 8; k *= 2) {
        if (partWidth / k >= displayWidth && partHeight / k >= displayHeight) {
            d = k;
        }
    }
    const int w = Scaled(width, d);
    const int h = Scaled(height, d);
    tjhandle tj = static_cast<tjhandle>(handle_);
    try {
        scaled_.resize(static_cast<size_t>(w) * 4 * static_cast<size_t>(h));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!Decompressed(tj, tjDecompress2(tj, data, static_cast<unsigned long>(size), scaled_.data(),
                                        w, w * 4, h, TJPF_BGRX, kFlags))) {
        return false;
    }
    const int left = std::clamp(static_cast<int>(std::lround(partLeft / d)), 0, w - 1);
    const int top = std::clamp(static_cast<int>(std::lround(partTop / d)), 0, h - 1);
    const int cropWidth = std::clamp(static_cast<int>(std::lround(partWidth / d)), 1, w - left);
    const int cropHeight = std::clamp(static_cast<int>(std::lround(partHeight / d)), 1, h - top);
    const uint8_t* corner =
        scaled_.data() + static_cast<size_t>(top) * w * 4 + static_cast<size_t>(left) * 4;
    if (cropWidth == displayWidth && cropHeight == displayHeight) {
        for (int y = 0; y < cropHeight; ++y) {
            std::memcpy(out + static_cast<size_t>(y) * stride,
                        corner + static_cast<size_t>(y) * w * 4,
                        static_cast<size_t>(cropWidth) * 4);
        }
        return true;
    }
    return scaler_.Scale(corner, cropWidth, cropHeight, w * 4, out, displayWidth, displayHeight,
                         stride);
}

} // namespace tolvane
