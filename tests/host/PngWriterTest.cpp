// PNG output of the host's screenshots. Under Windows the files are read back with the
// system's own PNG decoder (WIC), pixel for pixel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/host/PngWriter.h"

#ifdef _WIN32
#include <wincodec.h>
#include <windows.h>
#endif

namespace tolvane::host {
namespace {

// Views a string literal as the unsigned bytes the checksums take. The length is passed separately
// by the caller, so the terminating zero is not counted.
const uint8_t* Bytes(const char* s) {
    return reinterpret_cast<const uint8_t*>(s);
}

TEST(PngWriter, ChecksumsMatchTheirStandards) {
    EXPECT_EQ(Crc32(Bytes("IEND"), 4), 0xAE426082u); // the CRC every PNG ends with
    EXPECT_EQ(Crc32(Bytes("123456789"), 9), 0xCBF43926u);
    // The third argument carries the result of an earlier call, so a checksum can be built piece
    // by piece: "12345" and then "6789" must equal "123456789" in one go.
    EXPECT_EQ(Crc32(Bytes("6789"), 4, Crc32(Bytes("12345"), 5)), 0xCBF43926u);
    EXPECT_EQ(Adler32(Bytes("Wikipedia"), 9), 0x11E60398u);
    // With 100000 bytes of 255, Adler-32's second sum would reach about 1.3 * 10^12 without
    // reduction, far past 32 bits, so the modulo has to be taken along the way.
    std::vector<uint8_t> ff(100000, 0xFF); // long enough to need the deferred modulo
    // One pass must equal two passes split at byte 60000, the second starting from the first one's
    // result.
    EXPECT_EQ(Adler32(ff.data(), ff.size()),
              Adler32(ff.data() + 60000, 40000, Adler32(ff.data(), 60000)));
}

// An empty vector is the encoder's sign of refusal. The last check encodes the same three bytes
// with valid sizes, which shows that the refusals come from the arguments.
TEST(PngWriter, RefusesEmptyAndOversizedPictures) {
    uint8_t pixel[3] = {1, 2, 3};
    EXPECT_TRUE(EncodePng(0, 1, pixel, 3).empty());
    EXPECT_TRUE(EncodePng(1, 0, pixel, 3).empty());
    EXPECT_TRUE(EncodePng(1, 1, nullptr, 3).empty());
    EXPECT_TRUE(EncodePng(2, 1, pixel, 3).empty()); // stride shorter than a row
    // The stride is exactly one row here, so only the size of 30 GB can be the reason. The refusal
    // must come before any pixel is read, as the buffer holds just three bytes.
    EXPECT_TRUE(EncodePng(100000, 100000, pixel, 300000).empty());
    EXPECT_FALSE(EncodePng(1, 1, pixel, 3).empty());
}

// A picture whose every pixel differs, large enough for several stored blocks.
std::vector<uint8_t> Pattern(uint32_t width, uint32_t height, size_t stride) {
    // The bytes past each row's pixels keep 0xEE, so an encoder that takes padding for pixels
    // gives a picture that differs from the pattern.
    std::vector<uint8_t> rgb(stride * height, 0xEE);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &rgb[y * stride + x * 3];
            p[0] = static_cast<uint8_t>(x * 7 + y);
            p[1] = static_cast<uint8_t>(y * 3);
            p[2] = static_cast<uint8_t>(x ^ y);
        }
    }
    return rgb;
}

TEST(PngWriter, ChunksAreWellFormed) {
    // Each scan line is a filter byte and 903 bytes of colour, so 257 lines make 232328 bytes; a
    // stored deflate block holds at most 65535, which gives four.
    const uint32_t width = 301, height = 257; // 232 KB of scan lines: four stored blocks
    const size_t stride = width * 3 + 5;
    std::vector<uint8_t> png =
        EncodePng(width, height, Pattern(width, height, stride).data(), stride);
    ASSERT_GT(png.size(), 8u);
    ASSERT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);
    size_t at = 8;
    std::vector<std::string> types;
    // A chunk has 12 bytes besides its data: length, type and CRC, four each.
    while (at + 12 <= png.size()) {
        // PNG numbers are big-endian. Each byte is widened to unsigned before the shift, as a
        // plain byte would become a signed int and could overflow at 24 bits.
        uint32_t length = (uint32_t{png[at]} << 24) | (uint32_t{png[at + 1]} << 16) |
                          (uint32_t{png[at + 2]} << 8) | png[at + 3];
        // Must come before the CRC is read, since a wrong length would point past the end of the
        // buffer.
        ASSERT_LE(at + 12 + length, png.size());
        types.emplace_back(reinterpret_cast<const char*>(&png[at + 4]), 4);
        const uint8_t* c = &png[at + 8 + length];
        uint32_t crc =
            (uint32_t{c[0]} << 24) | (uint32_t{c[1]} << 16) | (uint32_t{c[2]} << 8) | c[3];
        // The CRC covers the type and the data but not the length field, hence the start at at + 4
        // and the four extra bytes.
        EXPECT_EQ(crc, Crc32(&png[at + 4], length + 4)) << types.back();
        if (types.back() == "IHDR") {
            ASSERT_EQ(length, 13u);
            // The header's data starts at at + 8 with width and height, four bytes each, so these
            // are their low bytes: 45 for 301 and 1 for 257.
            EXPECT_EQ(png[at + 11], width & 0xFF);
            EXPECT_EQ(png[at + 15], height & 0xFF);
            // Eight bits per channel, and below it colour type 2, which is RGB without alpha or
            // palette.
            EXPECT_EQ(png[at + 16], 8);
            EXPECT_EQ(png[at + 17], 2);
        }
        at += 12 + length;
    }
    // The loop also stops when fewer than 12 bytes are left; this catches such a remainder.
    EXPECT_EQ(at, png.size());
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

#ifdef _WIN32
// Decodes with WIC into top-down RGB.
bool DecodeWithWic(const std::vector<uint8_t>& png, uint32_t& width, uint32_t& height,
                   std::vector<uint8_t>& rgb) {
    // COM must already be initialised on the calling thread. The pointers start as null so that
    // the end of the function releases only what was obtained.
    IWICImagingFactory* factory = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, reinterpret_cast<void**>(&factory)))) {
        return false;
    }
    bool ok = false;
    IWICStream* stream = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    // The chain stops at the first call that fails, so no step uses an object that was not
    // created.
    if (SUCCEEDED(factory->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromMemory(const_cast<BYTE*>(png.data()),
                                               static_cast<DWORD>(png.size()))) &&
        SUCCEEDED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand,
                                                   &decoder)) &&
        SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&width, &height)) &&
        SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
        SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone,
                                        nullptr, 0, WICBitmapPaletteTypeCustom))) {
        std::vector<uint8_t> bgr(size_t{width} * height * 3);
        if (SUCCEEDED(converter->CopyPixels(nullptr, width * 3, static_cast<UINT>(bgr.size()),
                                            bgr.data()))) {
            rgb.resize(bgr.size());
            for (size_t i = 0; i < bgr.size(); i += 3) {
                // WIC delivers blue first; swapping the outer bytes gives the RGB order of
                // Pattern.
                rgb[i] = bgr[i + 2];
                rgb[i + 1] = bgr[i + 1];
                rgb[i + 2] = bgr[i];
            }
            ok = true;
        }
    }
    if (converter)
        converter->Release();
    if (frame)
        frame->Release();
    if (decoder)
        decoder->Release();
    if (stream)
        stream->Release();
    factory->Release();
    return ok;
}

TEST(PngWriter, TheSystemDecoderReadsBackEveryPixel) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    // The last size is one row of 1 + 21846 * 3 = 65539 bytes, four more than a stored block
    // holds, so a block boundary falls inside a row.
    for (auto [width, height] :
         {std::pair<uint32_t, uint32_t>{1, 1}, {336, 275}, {301, 257}, {21846, 1}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const size_t stride = width * 3 + 1;
        std::vector<uint8_t> pixels = Pattern(width, height, stride);
        std::vector<uint8_t> png = EncodePng(width, height, pixels.data(), stride);
        uint32_t w = 0, h = 0;
        std::vector<uint8_t> decoded;
        ASSERT_TRUE(DecodeWithWic(png, w, h, decoded));
        ASSERT_EQ(w, width);
        ASSERT_EQ(h, height);
        // Compared row by row because the decoded rows are packed while the source rows each end
        // in a padding byte.
        for (uint32_t y = 0; y < height; ++y) {
            ASSERT_EQ(std::memcmp(&decoded[y * width * 3], &pixels[y * stride], width * 3), 0)
                << "row " << y;
        }
    }
    CoUninitialize();
}
#endif

} // namespace
} // namespace tolvane::host
