#include "imaging/PictureSize.h"

#include <algorithm>
#include <cstring>

namespace tolvane {
namespace {

// The data with every read checked against its end.
struct Reader {
    const uint8_t* bytes;
    size_t length;

    bool Has(size_t offset, size_t count) const {
        return offset <= length && count <= length - offset;
    }
    uint32_t U16Be(size_t o) const { return (uint32_t{bytes[o]} << 8) | bytes[o + 1]; }
    uint32_t U16Le(size_t o) const { return uint32_t{bytes[o]} | (uint32_t{bytes[o + 1]} << 8); }
    uint32_t U32Be(size_t o) const { return (U16Be(o) << 16) | U16Be(o + 2); }
    uint32_t U32Le(size_t o) const { return U16Le(o) | (U16Le(o + 2) << 16); }
};

bool IsStartOfFrame(uint8_t marker) {
    // SOF0 to SOF15 except DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool IsStandalone(uint8_t marker) {
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); // TEM, RST0 to RST7
}

// Walks the markers from SOI to the first frame header. A scan, an end of image or anything
// that is not a marker before it means the size is unknown.
bool ProbeJpeg(const Reader& r, PictureSize* size) {
    size_t pos = 2;
    for (;;) {
        if (!r.Has(pos, 1) || r.bytes[pos] != 0xFF) {
            return false;
        }
        while (r.Has(pos, 1) && r.bytes[pos] == 0xFF) {
            ++pos; // fill bytes
        }
        if (!r.Has(pos, 1)) {
            return false;
        }
        const uint8_t marker = r.bytes[pos++];
        if (IsStandalone(marker)) {
            continue;
        }
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA || !r.Has(pos, 2)) {
            return false;
        }
        const uint32_t segment = r.U16Be(pos);
        if (segment < 2) {
            return false;
        }
        if (IsStartOfFrame(marker)) {
            // Length, precision, height, width.
            if (segment < 7 || !r.Has(pos, 7)) {
                return false;
            }
            size->height = r.U16Be(pos + 3);
            size->width = r.U16Be(pos + 5);
            if (size->width == 0 || size->height == 0) {
                return false; // a height given later by a DNL marker is not taken on trust
            }
            return true;
        }
        if (!r.Has(pos, segment)) {
            return false;
        }
        pos += segment;
    }
}

uint32_t ColourTableSize(uint8_t packed) {
    return (packed & 0x80) ? 3u * (1u << ((packed & 7) + 1)) : 0u;
}

// Moves pos past a chain of data sub-blocks; false when it does not end inside the data.
bool SkipSubBlocks(const Reader& r, size_t& pos) {
    for (;;) {
        if (!r.Has(pos, 1)) {
            return false;
        }
        const uint8_t count = r.bytes[pos];
        pos += 1u + count;
        if (count == 0) {
            return true;
        }
    }
}

// Walks the blocks as a decoder does (any extension label is skipped by its sub-blocks) and
// grows the screen to hold every image. A block cut short ends the walk; what was seen counts.
bool ProbeGif(const Reader& r, PictureSize* size) {
    if (!r.Has(0, 13)) {
        return false;
    }
    uint64_t width = r.U16Le(6);
    uint64_t height = r.U16Le(8);
    uint64_t imagePixels = 0;
    uint32_t images = 0;
    size_t pos = 13 + size_t{ColourTableSize(r.bytes[10])};
    while (r.Has(pos, 1)) {
        const uint8_t introducer = r.bytes[pos];
        if (introducer == 0x2C) {
            if (!r.Has(pos, 10)) {
                break;
            }
            const uint64_t left = r.U16Le(pos + 1);
            const uint64_t top = r.U16Le(pos + 3);
            const uint64_t w = r.U16Le(pos + 5);
            const uint64_t h = r.U16Le(pos + 7);
            width = std::max(width, left + w);
            height = std::max(height, top + h);
            imagePixels += w * h;
            ++images;
            pos +=
                10 + size_t{ColourTableSize(r.bytes[pos + 9])} + 1; // descriptor, table, LZW size
            if (!SkipSubBlocks(r, pos)) {
                break;
            }
        } else if (introducer == 0x21) {
            pos += 2;
            if (!SkipSubBlocks(r, pos)) {
                break;
            }
        } else {
            break; // the trailer, or what no decoder reads past
        }
    }
    size->width = static_cast<uint32_t>(width);
    size->height = static_cast<uint32_t>(height);
    size->images = images;
    size->decodedPixels = std::max(width * height, imagePixels);
    return true;
}

bool ProbeBmp(const Reader& r, PictureSize* size) {
    if (!r.Has(14, 4)) {
        return false;
    }
    const uint32_t header = r.U32Le(14);
    if (header == 12) { // BITMAPCOREHEADER: 16-bit sizes
        if (!r.Has(18, 4)) {
            return false;
        }
        size->width = r.U16Le(18);
        size->height = r.U16Le(20);
        return true;
    }
    if (header < 16 || !r.Has(18, 8)) {
        return false;
    }
    const auto width = static_cast<int32_t>(r.U32Le(18));
    const auto height = static_cast<int32_t>(r.U32Le(22)); // negative: rows top-down
    if (width < 0) {
        return false;
    }
    size->width = static_cast<uint32_t>(width);
    size->height = height < 0 ? 0u - static_cast<uint32_t>(height) : static_cast<uint32_t>(height);
    return true;
}

bool ProbePng(const Reader& r, PictureSize* size) {
    // Signature, then the IHDR chunk: length, type, width, height.
    if (!r.Has(0, 24) || std::memcmp(r.bytes + 12, "IHDR", 4) != 0) {
        return false;
    }
    size->width = r.U32Be(16);
    size->height = r.U32Be(20);
    return true;
}

} // namespace

bool ProbePictureSize(const uint8_t* bytes, size_t length, PictureSize* size) {
    *size = PictureSize{};
    if (!bytes) {
        return false;
    }
    const Reader r{bytes, length};
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    PictureSize found;
    bool known = false;
    if (r.Has(0, 3) && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
        found.format = PictureFormat::Jpeg;
        known = ProbeJpeg(r, &found);
    } else if (r.Has(0, 3) && std::memcmp(bytes, "GIF", 3) == 0) {
        // Decoders take any version after the signature, so every one is sized the same way.
        found.format = PictureFormat::Gif;
        known = ProbeGif(r, &found);
    } else if (r.Has(0, 2) && bytes[0] == 'B' && bytes[1] == 'M') {
        found.format = PictureFormat::Bmp;
        known = ProbeBmp(r, &found);
    } else if (r.Has(0, 8) && std::memcmp(bytes, kPngSignature, 8) == 0) {
        found.format = PictureFormat::Png;
        known = ProbePng(r, &found);
    }
    if (!known) {
        return false;
    }
    if (found.format != PictureFormat::Gif) {
        found.images = 1;
        found.decodedPixels = uint64_t{found.width} * found.height;
    }
    *size = found;
    return true;
}

bool PictureSizeAllowed(const PictureSize& size) {
    return size.width <= kMaxPictureSide && size.height <= kMaxPictureSide &&
           uint64_t{size.width} * size.height <= kMaxPicturePixels &&
           size.decodedPixels <= kMaxPicturePixels;
}

bool PictureMayBeDecoded(const uint8_t* bytes, size_t length) {
    PictureSize size;
    return ProbePictureSize(bytes, length, &size) && PictureSizeAllowed(size);
}

} // namespace tolvane
