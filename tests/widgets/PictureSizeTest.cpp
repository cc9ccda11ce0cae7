// The picture-size probe, one table of cases for the native build and Wine: what it reads from
// each header, where it refuses to guess, and the limits every decoder is held to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "tests/support/FileBytes.h"
#include "tests/widgets/GifBuilder.h"
#include "imaging/PictureSize.h"

namespace tolvane {
namespace {

using test::Bytes;
using test::GifBuilder;

// Joins the parts in the order given, with nothing between them, so a case can put broken or stray
// bytes exactly where it wants them.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// A marker segment: FF, the marker, the big-endian length (which counts itself), the payload.
Bytes Segment(uint8_t marker, const Bytes& payload) {
    // The length counts its own two bytes but not the marker: the 14-byte payload of kApp0 gives
    // 16, stored as 00 10, in a segment of 18 bytes. A payload over 65533 bytes would wrap the
    // 16-bit field.
    const size_t length = payload.size() + 2;
    // Sized first and copied into: GCC 12 at -O3 warns (wrongly) about an insert into a
    // four-byte vector.
    Bytes out(payload.size() + 4);
    out[0] = 0xFF;
    out[1] = marker;
    out[2] = static_cast<uint8_t>(length >> 8);
    out[3] = static_cast<uint8_t>(length);
    std::copy(payload.begin(), payload.end(), out.begin() + 4);
    return out;
}

// A frame header of one component: precision 8, height, width.
Bytes Sof(uint8_t marker, uint32_t width, uint32_t height) {
    // Height comes before width, each as two big-endian bytes: 640 by 480 is stored as 01 E0 02
    // 80. A side over 65535 would lose its upper bits. The whole segment is 13 bytes long.
    return Segment(marker,
                   {8, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                    static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width), 1, 1, 0x11, 0});
}

// SOI is a bare marker without a length, so it is not built with Segment.
const Bytes kSoi = {0xFF, 0xD8};
const Bytes kApp0 = Segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
// The 65-byte payload makes a segment of 69 bytes, a number the cut-short case below counts on.
const Bytes kDqt = Segment(0xDB, Bytes(65, 1));
const Bytes kDht = Segment(0xC4, Bytes(29, 0));
const Bytes kSos = Segment(0xDA, {1, 1, 0, 0, 63, 0});

// A JPEG head as a camera sends one: SOI, APP0, a quantisation table, the frame header, a
// Huffman table and the scan.
Bytes Jpeg(uint32_t width, uint32_t height, uint8_t sof = 0xC0) {
    // The frame header starts at byte 89, after 2 bytes of SOI, 18 of APP0 and 69 of the
    // quantisation table. Changing a segment before it moves the offsets used by the tests that
    // cut this picture.
    return Cat({kSoi, kApp0, kDqt, Sof(sof, width, height), kDht, kSos, {0x12, 0x34, 0xFF, 0xD9}});
}

// The file header is 14 bytes, of which only the signature is filled in; the info or core header
// starts right after it with its own size.
Bytes Bmp(uint32_t headerSize, int32_t width, int32_t height) {
    Bytes out = {'B', 'M'};
    out.resize(14, 0);
    // Bitmap fields are little-endian, low byte first, unlike the JPEG and PNG ones.
    auto u32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    };
    u32(headerSize);
    // A core header, 12 bytes long, holds its sides as 16-bit numbers; the other header size used
    // here holds them as 32-bit ones.
    if (headerSize == 12) {
        out.insert(out.end(), {static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                               static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8)});
    } else {
        u32(static_cast<uint32_t>(width));
        // The cast keeps the bits of a negative height: -7 is written as F9 FF FF FF. INT32_MIN is
        // written as 00 00 00 80, and its magnitude, 2^31, fits only an unsigned number.
        u32(static_cast<uint32_t>(height));
    }
    out.resize(out.size() + 16, 0);
    return out;
}

Bytes Png(uint32_t width, uint32_t height) {
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (uint32_t v : {width, height}) {
        // PNG numbers are big-endian, so the highest byte goes first: 1280 is 00 00 05 00.
        for (int i = 3; i >= 0; --i) {
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    }
    // The rest of IHDR's 13 bytes. The data ends here, without the chunk's CRC, so the probe has
    // to size a PNG from the first 29 bytes.
    out.insert(out.end(), {8, 6, 0, 0, 0});
    return out;
}

const std::vector<uint32_t> kColours = {0xFF0000, 0x0000FF};

// The callback adds every block after the screen descriptor and colour table, the trailer
// included, so a case that wants the data to stop early just does not call Trailer.
Bytes Gif(const std::function<void(GifBuilder&)>& blocks, int width = 40, int height = 30,
          const char* version = "GIF89a") {
    GifBuilder g(width, height, kColours, version);
    blocks(g);
    return g.data;
}

// Being sized and being allowed are separate answers: a picture over the limits is still sized,
// with its true width and height, and then refused. A case that is not sized expects Unknown,
// zeros and a refusal.
struct ProbeCase {
    const char* behaviour;
    Bytes data;
    bool sized;
    PictureFormat format;
    uint32_t width;
    uint32_t height;
    uint32_t images;
    bool allowed;
};

std::vector<ProbeCase> Cases() {
    using F = PictureFormat;
    // Shared with the cut-short case, which keeps SOI, APP0, the quantisation table and 6 bytes of
    // the frame header. That ends after the high byte of the height, with no width at all.
    const Bytes jpeg = Jpeg(640, 480);
    // The thumbnail claims 60000 by 60000, so a probe that looked inside APP1 would report a size
    // far from the 800 by 600 of the real frame header.
    const Bytes exifThumbnail = Segment(
        0xE1, Cat({{'E', 'x', 'i', 'f', 0, 0}, kSoi, Sof(0xC0, 60000, 60000), {0xFF, 0xD9}}));
    // The cases sit on both sides of two limits: 16384 for a side and 64 * 1024 * 1024 = 67108864
    // for the pixels. 8192 by 8192 and 16384 by 4096 both give exactly that product and pass; one
    // more row of 8192 does not. 10000 by 10000 keeps to the side limit but has 100000000 pixels.
    return {
        // JPEG: the frame header after the segments before it.
        {"a baseline JPEG is sized by its frame header", jpeg, true, F::Jpeg, 640, 480, 1, true},
        {"a progressive frame header counts", Jpeg(1920, 1080, 0xC2), true, F::Jpeg, 1920, 1080, 1,
         true},
        {"a Huffman table (C4) before the frame is not taken for one",
         Cat({kSoi, Segment(0xC4, {0, 0x40, 0, 0x40, 0}), Sof(0xC1, 320, 240), kSos}), true,
         F::Jpeg, 320, 240, 1, true},
        {"a thumbnail's frame header inside APP1 is skipped with its segment",
         Cat({kSoi, exifThumbnail, Sof(0xC0, 800, 600), kSos}), true, F::Jpeg, 800, 600, 1, true},
        {"fill bytes and standalone markers before the frame header are passed",
         Cat({kSoi, {0xFF, 0xFF, 0xFF}, kApp0, {0xFF, 0x01, 0xFF, 0xD3}, Sof(0xC0, 16, 8)}), true,
         F::Jpeg, 16, 8, 1, true},
        {"10000 by 10000 is over 64 megapixels", Jpeg(10000, 10000), true, F::Jpeg, 10000, 10000, 1,
         false},
        {"4000 by 4000 may be decoded", Jpeg(4000, 4000), true, F::Jpeg, 4000, 4000, 1, true},
        {"30000 by 30000 is over the side limit", Jpeg(30000, 30000), true, F::Jpeg, 30000, 30000,
         1, false},
        {"8192 by 8192 is exactly 64 megapixels", Jpeg(8192, 8192), true, F::Jpeg, 8192, 8192, 1,
         true},
        {"8192 by 8193 is one row over", Jpeg(8192, 8193), true, F::Jpeg, 8192, 8193, 1, false},
        {"16384 by 4096: the side limit and the pixel limit both met exactly", Jpeg(16384, 4096),
         true, F::Jpeg, 16384, 4096, 1, true},
        {"16385 by 1 is over the side limit", Jpeg(16385, 1), true, F::Jpeg, 16385, 1, 1, false},
        {"a scan before any frame header: unknown", Cat({kSoi, kDqt, kSos, Sof(0xC0, 8, 8)}), false,
         F::Unknown, 0, 0, 0, false},
        {"a height left to a DNL marker is not trusted", Jpeg(640, 0), false, F::Unknown, 0, 0, 0,
         false},
        {"a frame header cut short", Bytes(jpeg.begin(), jpeg.begin() + 2 + 18 + 69 + 6), false,
         F::Unknown, 0, 0, 0, false},
        {"a segment longer than the data", Cat({kSoi, {0xFF, 0xE0, 0xFF, 0xF0, 0, 0}}), false,
         F::Unknown, 0, 0, 0, false},
        {"a segment length below 2", Cat({kSoi, {0xFF, 0xE0, 0x00, 0x01}, Sof(0xC0, 8, 8)}), false,
         F::Unknown, 0, 0, 0, false},
        {"a byte that is no marker between segments", Cat({kSoi, kApp0, {0x00}, Sof(0xC0, 8, 8)}),
         false, F::Unknown, 0, 0, 0, false},
        {"the end of the image before a frame", Cat({kSoi, {0xFF, 0xD9}}), false, F::Unknown, 0, 0,
         0, false},
        {"only fill bytes after SOI", {0xFF, 0xD8, 0xFF, 0xFF}, false, F::Unknown, 0, 0, 0, false},

        // GIF: the logical screen grown to every image, as a decoder walks it.
        {"a one-image GIF is its logical screen",
         Gif([](GifBuilder& g) { g.Image(0, 0, 40, 30, 0).Trailer(); }), true, F::Gif, 40, 30, 1,
         true},
        {"an image beyond the logical screen grows it",
         Gif([](GifBuilder& g) { g.Control(0, 5).Image(100, 20, 50, 40, 0).Trailer(); }), true,
         F::Gif, 150, 60, 1, true},
        {"an image descriptor claiming 60000 by 60000 in a small screen", Gif([](GifBuilder& g) {
             // A hand-written descriptor: 2C, left and top 0, then width and height low byte
             // first, where 60 EA is 0xEA60 = 60000. After the flags come the code size, one data
             // sub-block of a single byte and the terminator.
             g.Image(0, 0, 1, 1, 0).Raw({0x2C, 0, 0, 0, 0, 0x60, 0xEA, 0x60, 0xEA, 0, 2, 1, 0, 0});
         }),
         true, F::Gif, 60000, 60000, 2, false},
        {"an extension of a label the splitter does not know is skipped as decoders do",
         Gif([](GifBuilder& g) {
             // The unknown extension has one 3-byte sub-block and a terminator. The count of 2 and
             // the width of 20000 show that the walk went on to the image after it; that image is
             // only 2 rows high, so the height stays the screen's 30.
             g.Image(0, 0, 4, 4, 0).Raw({0x21, 0x02, 3, 'a', 'b', 'c', 0}).Image(0, 0, 20000, 2, 0);
         }),
         true, F::Gif, 20000, 30, 2, false},
        {"nine images of 4000 by 4000 are too much to decode at once",
         Gif(
             [](GifBuilder& g) {
                 for (int i = 0; i < 9; ++i) {
                     // A0 0F is 0x0FA0 = 4000. Each image fills the screen without growing it, so
                     // width and height alone look harmless; it is the sum, 9 * 16000000 =
                     // 144000000 pixels, that gets the picture refused.
                     g.Control(0, 10).Raw(
                         {0x2C, 0, 0, 0, 0, 0xA0, 0x0F, 0xA0, 0x0F, 0, 2, 1, 0, 0});
                 }
                 g.Trailer();
             },
             4000, 4000),
         true, F::Gif, 4000, 4000, 9, false},
        {"any version after the signature is sized",
         Gif([](GifBuilder& g) { g.Image(0, 0, 40, 30, 0).Trailer(); }, 40, 30, "GIF88a"), true,
         F::Gif, 40, 30, 1, true},
        {"a logical screen of 30000 by 30000 without images",
         Gif([](GifBuilder& g) { g.Trailer(); }, 30000, 30000), true, F::Gif, 30000, 30000, 0,
         false},
        {"an image cut short still counts", Gif([](GifBuilder& g) {
             // The sub-block claims 200 bytes and only one follows. The 16 by 16 image lies inside
             // the 40 by 30 screen, so it adds to the count and not to the size.
             g.Raw({0x2C, 0, 0, 0, 0, 0x10, 0, 0x10, 0, 0, 2, 200, 1});
         }),
         true, F::Gif, 40, 30, 1, true},
        {"a GIF shorter than its screen descriptor",
         {'G', 'I', 'F', '8', '9', 'a', 1, 0},
         false,
         F::Unknown,
         0,
         0,
         0,
         false},

        // BMP and PNG, which the platform decoder also reads.
        {"a bitmap with an info header", Bmp(40, 8, 7), true, F::Bmp, 8, 7, 1, true},
        {"a top-down bitmap has a negative height", Bmp(40, 8, -7), true, F::Bmp, 8, 7, 1, true},
        {"a bitmap with a core header", Bmp(12, 300, 200), true, F::Bmp, 300, 200, 1, true},
        {"a bitmap of 2^31 rows", Bmp(40, 1, INT32_MIN), true, F::Bmp, 1, 0x80000000u, 1, false},
        {"a bitmap of negative width", Bmp(40, -8, 7), false, F::Unknown, 0, 0, 0, false},
        {"a PNG is sized by IHDR", Png(1280, 720), true, F::Png, 1280, 720, 1, true},
        {"a PNG of 100000 by 10", Png(100000, 10), true, F::Png, 100000, 10, 1, false},

        // What no decoder is given because its size cannot be known.
        {"text is no picture", {'h', 'e', 'l', 'l', 'o'}, false, F::Unknown, 0, 0, 0, false},
        {"empty data", {}, false, F::Unknown, 0, 0, 0, false},
        {"SOI alone", {0xFF, 0xD8}, false, F::Unknown, 0, 0, 0, false},
    };
}

TEST(PictureSizeTest, ReadsHeadersAndHoldsTheLimits) {
    for (const ProbeCase& c : Cases()) {
        SCOPED_TRACE(c.behaviour);
        PictureSize size;
        size.width = 12345; // a failed probe must not leave anything behind
        // Expectations rather than assertions, so that one wrong field does not hide the others or
        // the cases that follow.
        EXPECT_EQ(ProbePictureSize(c.data.data(), c.data.size(), &size), c.sized);
        EXPECT_EQ(size.format, c.format);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
        EXPECT_EQ(size.images, c.images);
        // The verdict is worked out from the bytes again, not from the size probed above, so both
        // entry points are held to the same table.
        EXPECT_EQ(PictureMayBeDecoded(c.data.data(), c.data.size()), c.allowed);
    }
}

TEST(PictureSizeTest, NoReadBeyondTheGivenLength) {
    // Every prefix of a sized picture is probed within its own length (the sanitizers watch);
    // only the whole frame header sizes it.
    const Bytes jpeg = Jpeg(640, 480);
    // Nine bytes of the frame header are enough: marker 2, length 2, precision 1, height 2 and
    // width 2. That makes 2 + 18 + 69 + 9 = 98, so a prefix of 97 bytes must fail and one of 98
    // must succeed, although the segment itself is longer.
    const size_t sofEnd = 2 + kApp0.size() + kDqt.size() + 9;
    for (size_t length = 0; length < jpeg.size(); ++length) {
        Bytes prefix(jpeg.begin(), jpeg.begin() + length); // its own allocation, no slack
        PictureSize size;
        EXPECT_EQ(ProbePictureSize(prefix.data(), prefix.size(), &size), length >= sofEnd)
            << length;
    }
    PictureSize size;
    // A null pointer is refused whatever length comes with it.
    EXPECT_FALSE(ProbePictureSize(nullptr, 100, &size));
}

TEST(PictureSizeTest, SizesTheProjectsOwnPictures) {
    struct {
        const char* path;
        PictureFormat format;
        uint32_t width;
        uint32_t height;
    } files[] = {
        {"/tests/widgets/fixtures/frame-640x480.jpg", PictureFormat::Jpeg, 640, 480},
        {"/res/blank-picture.bmp", PictureFormat::Bmp, 8, 7},
    };
    for (const auto& f : files) {
        // Each path starts with a slash because it is appended directly to the source directory.
        const Bytes data = test::ReadFileBytes(std::string(TOLVANE_SOURCE_DIR) + f.path);
        // An empty read stops the test here, so that it is not mistaken for a probe that failed.
        ASSERT_FALSE(data.empty()) << f.path;
        PictureSize size;
        ASSERT_TRUE(ProbePictureSize(data.data(), data.size(), &size)) << f.path;
        EXPECT_EQ(size.format, f.format) << f.path;
        EXPECT_EQ(size.width, f.width) << f.path;
        EXPECT_EQ(size.height, f.height) << f.path;
        EXPECT_TRUE(PictureSizeAllowed(size)) << f.path;
    }
}

} // namespace
} // namespace tolvane
