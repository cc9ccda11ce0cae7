/*
 * Turns rows of RGB bytes into a complete PNG in memory. EncodePng copies the rows into filtered
 * scan lines, wraps those in a zlib stream of stored blocks, and hands the stream to PutChunk,
 * which frames it with its length and CRC. Adler32 runs over the uncompressed scan lines and Crc32
 * over a chunk's type and data, so each needs its input complete first.
 */
#include "tools/host/PngWriter.h"

#include <array>

namespace tolvane::host {
namespace {

std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

void PutBig32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// The length field counts the data alone, but the CRC covers type and data, so start is taken
// after the length has been written.
void PutChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    PutBig32(out, static_cast<uint32_t>(data.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBig32(out, Crc32(out.data() + start, out.size() - start));
}

} // namespace

uint32_t Crc32(const uint8_t* data, size_t length, uint32_t crc) {
    static const std::array<uint32_t, 256> table = MakeCrcTable();
    // This inversion undoes the one on return, so a previous result passed as crc continues the
    // sum as if both pieces were one buffer.
    uint32_t c = crc ^ 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i)
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

uint32_t Adler32(const uint8_t* data, size_t length, uint32_t adler) {
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
    while (length > 0) {
        // 5552 bytes is the most that cannot overflow b before the modulo.
        size_t n = length < 5552 ? length : 5552;
        length -= n;
        while (n-- > 0) {
            a += *data++;
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    return (b << 16) | a;
}

std::vector<uint8_t> EncodePng(uint32_t width, uint32_t height, const uint8_t* rgb, size_t stride) {
    const uint64_t rowBytes = uint64_t{width} * 3 + 1; // filter byte "none", then the pixels
    const uint64_t raw = rowBytes * height;
    if (width == 0 || height == 0 || rgb == nullptr || raw > (uint64_t{1} << 30) ||
        stride < uint64_t{width} * 3) {
        return {};
    }

    // Filtered scan lines.
    std::vector<uint8_t> lines;
    lines.reserve(static_cast<size_t>(raw));
    for (uint32_t y = 0; y < height; ++y) {
        lines.push_back(0);
        const uint8_t* row = rgb + size_t{y} * stride;
        lines.insert(lines.end(), row, row + size_t{width} * 3);
    }

    // zlib stream: header (deflate, 32K window, no preset dictionary, check bits), stored blocks
    // of at most 65535 bytes, Adler-32 of the uncompressed data.
    std::vector<uint8_t> z;
    // Room for 5 header bytes per full block; the 16 cover the last block's header, the 2 zlib
    // bytes and the 4 of the Adler-32.
    z.reserve(lines.size() + lines.size() / 65535 * 5 + 16);
    // 0x7801 is 30721, or 31 * 991: zlib requires the pair to be a multiple of 31.
    z.push_back(0x78);
    z.push_back(0x01);
    size_t offset = 0;
    do {
        // 70000 bytes become a block of 65535 with BFINAL 0 and one of 4465 with BFINAL 1.
        size_t n = lines.size() - offset;
        if (n > 65535)
            n = 65535;
        bool last = offset + n == lines.size();
        z.push_back(last ? 1 : 0); // BFINAL, BTYPE 00
        // Length and complement go low byte first, unlike the big-endian PNG fields: 14 gives 0E
        // 00 F1 FF.
        z.push_back(static_cast<uint8_t>(n));
        z.push_back(static_cast<uint8_t>(n >> 8));
        z.push_back(static_cast<uint8_t>(~n));
        z.push_back(static_cast<uint8_t>(~n >> 8));
        z.insert(z.end(), lines.begin() + static_cast<std::ptrdiff_t>(offset),
                 lines.begin() + static_cast<std::ptrdiff_t>(offset + n));
        offset += n;
    } while (offset < lines.size());
    PutBig32(z, Adler32(lines.data(), lines.size()));

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> header;
    PutBig32(header, width);
    PutBig32(header, height);
    header.push_back(8); // bit depth
    header.push_back(2); // colour type: RGB
    header.push_back(0); // compression: deflate
    header.push_back(0); // filter method 0
    header.push_back(0); // no interlace
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", z);
    PutChunk(png, "IEND", {});
    return png;
}

} // namespace tolvane::host
