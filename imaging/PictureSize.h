// The picture-size probe: reads a picture's dimensions from its header (the JPEG frame header,
// the GIF screen and image descriptors, the BMP and PNG headers) without decoding it, so that a
// picture too large to decode safely never reaches a decoder. Every read is checked against the
// end of the data; the walks are bounded by its length. Portable: no Windows headers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvane {

// The largest picture any decoder is given: 16384 pixels per side and 64 megapixels (8192 by
// 8192) in all.
constexpr uint32_t kMaxPictureSide = 16384;
constexpr uint64_t kMaxPicturePixels = uint64_t{64} * 1024 * 1024;

enum class PictureFormat { Unknown, Jpeg, Gif, Bmp, Png };

struct PictureSize {
    PictureFormat format = PictureFormat::Unknown;
    uint32_t width = 0; // for a GIF: the logical screen grown to hold every image
    uint32_t height = 0;
    uint32_t images = 0; // images a decoder meets in the data: 1, or the GIF's image count
    // Pixels a decoder of the whole data produces: width x height, and for a GIF the larger of
    // that and the sum of every image's area (decoders read all of its images at once).
    uint64_t decodedPixels = 0;
};

// Reads the dimensions; false when the data is none of the formats above or its size cannot be
// found (a JPEG without a frame header before its scan, a height left to a later marker, a
// truncated header). *size is then left as Unknown.
bool ProbePictureSize(const uint8_t* bytes, size_t length, PictureSize* size);

// True when a picture of these dimensions may be decoded.
bool PictureSizeAllowed(const PictureSize& size);

// The probe and the limits in one: true only when the size can be read and is allowed. Data for
// which this is false goes to no decoder.
bool PictureMayBeDecoded(const uint8_t* bytes, size_t length);

} // namespace tolvane
