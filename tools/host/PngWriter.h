// PNG encoding of 24-bit RGB pictures (colour type 2, depth 8), for the host's screenshots.
// Portable: no Windows headers. The image data is zlib with stored deflate blocks: exact,
// simple, and every decoder reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvane::host {

// CRC-32 of PNG chunks (ISO 3309, polynomial 0xEDB88320), continued from `crc`.
uint32_t Crc32(const uint8_t* data, size_t length, uint32_t crc = 0);

// Adler-32 of the zlib stream, continued from `adler`.
uint32_t Adler32(const uint8_t* data, size_t length, uint32_t adler = 1);

// Encodes `height` rows of `width` RGB triples, top row first, `stride` bytes apart.
// Returns an empty vector when the size is 0 or too large for one picture.
std::vector<uint8_t> EncodePng(uint32_t width, uint32_t height, const uint8_t* rgb, size_t stride);

} // namespace tolvane::host
