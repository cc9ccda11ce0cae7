// The JPEG decoder against djpeg's own decodes of the same camera-like frames (made at build
// time), natively and under Wine: the DCT scale it picks, pixels at the exact DCT scales, the
// resampled picture at the display size against an area average of the full decode, and the
// data it must refuse. The resampler's own rules from small pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/FileBytes.h"
#include "imaging/JpegDecoder.h"
#include "imaging/PixelScaler.h"

namespace tolvane {
namespace {

using Bytes = std::vector<uint8_t>;

const std::string kFixtures = TOLVANE_JPEG_FIXTURES;

// A binary PPM (P6, maxval 255) as red-green-blue bytes.
struct Ppm {
    int width = 0;
    int height = 0;
    Bytes rgb;
};

Ppm ReadPpm(const std::string& path) {
    Bytes data = test::ReadFileBytes(path);
    Ppm ppm;
    size_t pos = 0;
    auto number = [&]() {
        while (pos < data.size() && (data[pos] == ' ' || data[pos] == '\n')) {
            ++pos;
        }
        int value = 0;
        while (pos < data.size() && data[pos] >= '0' && data[pos] <= '9') {
            value = value * 10 + (data[pos++] - '0');
        }
        return value;
    };
    if (data.size() < 2 || data[0] != 'P' || data[1] != '6') {
        return ppm;
    }
    pos = 2;
    ppm.width = number();
    ppm.height = number();
    const int maxval = number();
    ++pos; // the one white-space byte before the pixels
    const size_t bytes = static_cast<size_t>(ppm.width) * ppm.height * 3;
    if (maxval != 255 || data.size() < pos + bytes) {
        return Ppm{};
    }
    ppm.rgb.assign(data.begin() + static_cast<long>(pos),
                   data.begin() + static_cast<long>(pos + bytes));
    return ppm;
}

// Largest and mean channel difference between a BGRX picture and an RGB one of the same size.
struct Difference {
    int largest = 0;
    double mean = 0;
};

Difference Compare(const Bytes& bgrx, const Bytes& rgb, size_t pixels) {
    Difference d;
    double sum = 0;
    for (size_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < 3; ++c) {
            int diff = std::abs(int{bgrx[i * 4 + 2 - c]} - int{rgb[i * 3 + c]});
            d.largest = std::max(d.largest, diff);
            sum += diff;
        }
    }
    d.mean = sum / (pixels * 3.0);
    return d;
}

TEST(JpegDecoder, PicksTheSmallestDctScaleAtLeastTheDisplaySize) {
    struct {
        int width, height, displayWidth, displayHeight, denominator;
    } cases[] = {
        {1920, 1080, 640, 360, 2},   {3840, 2160, 640, 360, 4},   {1920, 1080, 1920, 1080, 1},
        {3840, 2160, 1920, 1080, 2}, {3840, 2160, 3840, 2160, 1}, {320, 240, 640, 480, 1},
        {1920, 1080, 240, 135, 8},   {1920, 1080, 241, 135, 4},   {1920, 1080, 240, 136, 4},
        {333, 199, 167, 100, 2}, // 333 / 2 rounds up to 167
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JpegDecoder::ScaleDenominator(c.width, c.height, c.displayWidth, c.displayHeight),
                  c.denominator)
            << c.width << "x" << c.height << " at " << c.displayWidth << "x" << c.displayHeight;
    }
}

TEST(JpegDecoder, MatchesDjpegAtEveryDctScale) {
    const Bytes jpeg = test::ReadFileBytes(kFixtures + "/cam-1920x1080.jpg");
    ASSERT_FALSE(jpeg.empty());
    JpegDecoder decoder;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(decoder.ReadSize(jpeg.data(), jpeg.size(), &width, &height));
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
    for (int d : {1, 2, 4, 8}) {
        const Ppm reference = ReadPpm(kFixtures + "/cam-1920x1080-" + std::to_string(d) + ".ppm");
        ASSERT_GT(reference.width, 0) << d;
        Bytes out(static_cast<size_t>(reference.width) * reference.height * 4, 0x55);
        ASSERT_TRUE(decoder.Decode(jpeg.data(), jpeg.size(), reference.width, reference.height,
                                   out.data(), reference.width * 4))
            << d;
        Difference diff =
            Compare(out, reference.rgb, static_cast<size_t>(reference.width) * reference.height);
        // The same library at the same scale: only SIMD rounding may differ.
        EXPECT_LE(diff.largest, 2) << "1/" << d;
    }
}

// 1920x1080 into 640x360 is decoded at 1/2 and then shrunk by 1.5: compared with an area average
// of djpeg's full decode over 3 by 3 pixels, the same frame in the same place.
TEST(JpegDecoder, ShrinksToTheDisplaySizeLikeAnAreaAverageOfTheFullPicture) {
    const Bytes jpeg = test::ReadFileBytes(kFixtures + "/cam-1920x1080.jpg");
    const Ppm full = ReadPpm(kFixtures + "/cam-1920x1080-1.ppm");
    ASSERT_FALSE(jpeg.empty());
    ASSERT_EQ(full.width, 1920);
    Bytes expected(640 * 360 * 3);
    for (int y = 0; y < 360; ++y) {
        for (int x = 0; x < 640; ++x) {
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = 0; dy < 3; ++dy) {
                    for (int dx = 0; dx < 3; ++dx) {
                        sum += full.rgb[((y * 3 + dy) * 1920 + x * 3 + dx) * 3 + c];
                    }
                }
                expected[(y * 640 + x) * 3 + c] = static_cast<uint8_t>((sum + 4) / 9);
            }
        }
    }
    JpegDecoder decoder;
    const int stride = 640 * 4 + 64; // a stride wider than the row is kept to
    Bytes out(static_cast<size_t>(stride) * 360, 0x55);
    ASSERT_TRUE(decoder.Decode(jpeg.data(), jpeg.size(), 640, 360, out.data(), stride));
    Bytes packed;
    for (int y = 0; y < 360; ++y) {
        packed.insert(packed.end(), out.begin() + y * stride, out.begin() + y * stride + 640 * 4);
        for (int i = 640 * 4; i < stride; ++i) {
            ASSERT_EQ(out[static_cast<size_t>(y * stride + i)], 0x55) << "row " << y;
        }
    }
    Difference diff = Compare(packed, expected, 640 * 360);
    EXPECT_LE(diff.mean, 4.0);
    // Noise and sharp test-pattern edges differ most; a shifted or swapped picture would be far
    // off everywhere.
    EXPECT_LE(diff.largest, 160);
}

// A zoomed part is decoded at the scale the part needs: the middle quarter of a 1920x1080 frame
// (480x270 pixels) shown at 640x360 is djpeg's full decode of that part grown by 4/3, not the
// same part of a 1/4 decode grown four times (what showing the shrunk frame enlarged gives).
TEST(JpegDecoder, DecodesAZoomedPartFromThePicturesOwnPixels) {
    const Bytes jpeg = test::ReadFileBytes(kFixtures + "/cam-1920x1080.jpg");
    const Ppm full = ReadPpm(kFixtures + "/cam-1920x1080-1.ppm");
    const Ppm quarter = ReadPpm(kFixtures + "/cam-1920x1080-4.ppm");
    ASSERT_FALSE(jpeg.empty());
    ASSERT_EQ(full.width, 1920);
    ASSERT_EQ(quarter.width, 480);
    // A part of a reference decode as BGRX, grown to 640x360 by the same resampler.
    auto grownPart = [](const Ppm& from, int left, int top, int width, int height) {
        Bytes part(static_cast<size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                for (int c = 0; c < 3; ++c) {
                    part[(static_cast<size_t>(y) * width + x) * 4 + 2 - c] =
                        from.rgb[((static_cast<size_t>(top) + y) * from.width + left + x) * 3 + c];
                }
            }
        }
        Bytes grown(640 * 360 * 4);
        PixelScaler scaler;
        EXPECT_TRUE(
            scaler.Scale(part.data(), width, height, width * 4, grown.data(), 640, 360, 640 * 4));
        Bytes rgb;
        for (size_t i = 0; i < grown.size(); i += 4) {
            rgb.insert(rgb.end(), {grown[i + 2], grown[i + 1], grown[i]});
        }
        return rgb;
    };
    DecodeRegion region;
    region.left = 0.375;
    region.top = 0.375;
    region.width = 0.25;
    region.height = 0.25;
    JpegDecoder decoder;
    Bytes out(640 * 360 * 4);
    ASSERT_TRUE(decoder.Decode(jpeg.data(), jpeg.size(), region, 640, 360, out.data(), 640 * 4));
    const Difference own = Compare(out, grownPart(full, 720, 405, 480, 270), 640 * 360);
    const Difference blownUp = Compare(out, grownPart(quarter, 180, 101, 120, 68), 640 * 360);
    EXPECT_LE(own.largest, 3);
    EXPECT_GT(blownUp.mean, 4 * (own.mean + 0.5)) << "the part came from a shrunk picture";

    // Shown at its own size (1:1) the part is the full decode's pixels themselves.
    Bytes same(480 * 270 * 4);
    ASSERT_TRUE(decoder.Decode(jpeg.data(), jpeg.size(), region, 480, 270, same.data(), 480 * 4));
    Bytes crop;
    for (int y = 0; y < 270; ++y) {
        const auto row = full.rgb.begin() + ((405 + y) * 1920 + 720) * 3;
        crop.insert(crop.end(), row, row + 480 * 3);
    }
    EXPECT_LE(Compare(same, crop, 480 * 270).largest, 2);

    // A part reaching past the picture is held inside it: the right edge, not a wrapped row.
    region.left = 0.9;
    Bytes edge(480 * 270 * 4);
    ASSERT_TRUE(decoder.Decode(jpeg.data(), jpeg.size(), region, 480, 270, edge.data(), 480 * 4));
    Bytes rightCrop;
    for (int y = 0; y < 270; ++y) {
        const auto row = full.rgb.begin() + ((405 + y) * 1920 + 1440) * 3;
        rightCrop.insert(rightCrop.end(), row, row + 480 * 3);
    }
    EXPECT_LE(Compare(edge, rightCrop, 480 * 270).largest, 2);
}

TEST(JpegDecoder, GrowsASmallPictureToTheDisplaySize) {
    const Bytes jpeg = test::ReadFileBytes(kFixtures + "/small-330x198.jpg");
    const Ppm full = ReadPpm(kFixtures + "/small-330x198-1.ppm");
    ASSERT_FALSE(jpeg.empty());
    ASSERT_EQ(full.width, 330);
    ASSERT_EQ(full.height, 198);
    JpegDecoder decoder;
    Bytes out(660 * 396 * 4);
    ASSERT_TRUE(decoder.Decode(jpeg.data(), jpeg.size(), 660, 396, out.data(), 660 * 4));
    // Each source pixel becomes about 2 by 2: sample the centres of those blocks.
    double sum = 0;
    for (int y = 1; y < 197; ++y) {
        for (int x = 1; x < 329; ++x) {
            for (int c = 0; c < 3; ++c) {
                int grown = 0;
                for (int k = 0; k < 4; ++k) {
                    grown += out[((y * 2 + k / 2) * 660 + x * 2 + k % 2) * 4 + 2 - c];
                }
                sum += std::abs(grown / 4 - full.rgb[(y * 330 + x) * 3 + c]);
            }
        }
    }
    EXPECT_LE(sum / (196.0 * 328 * 3), 8.0);
}

TEST(JpegDecoder, RefusesWhatItCannotDecodeSafely) {
    const Bytes jpeg = test::ReadFileBytes(kFixtures + "/small-330x198.jpg");
    ASSERT_GT(jpeg.size(), 1000u);
    // The frame header's height and width follow its marker, length and precision.
    auto withSize = [&](int width, int height) {
        Bytes b = jpeg;
        for (size_t i = 2; i + 8 < b.size(); ++i) {
            if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2)) {
                b[i + 5] = static_cast<uint8_t>(height >> 8);
                b[i + 6] = static_cast<uint8_t>(height);
                b[i + 7] = static_cast<uint8_t>(width >> 8);
                b[i + 8] = static_cast<uint8_t>(width);
                break;
            }
        }
        return b;
    };
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {
        {"not a JPEG", Bytes(2000, 0x47)},
        {"a header claiming 30000x30000", withSize(30000, 30000)},
        {"a side of 16385", withSize(16385, 16)},
        {"no bytes", Bytes{}},
    };
    JpegDecoder decoder;
    Bytes out(64 * 48 * 4);
    for (const Case& c : cases) {
        int width = 0;
        int height = 0;
        const bool sized = decoder.ReadSize(c.data.data(), c.data.size(), &width, &height);
        EXPECT_FALSE(sized) << c.name;
        EXPECT_FALSE(decoder.Decode(c.data.data(), c.data.size(), 64, 48, out.data(), 64 * 4))
            << c.name;
    }
    // The same decoder still decodes a good picture afterwards.
    EXPECT_TRUE(decoder.Decode(jpeg.data(), jpeg.size(), 64, 48, out.data(), 64 * 4));
}

// A picture cut off in the middle of its scan shows what arrived: its top rows as the whole
// picture has them, decoded here rather than handed on to a slower decoder.
TEST(JpegDecoder, ShowsThePartOfACutPictureThatArrived) {
    const Bytes jpeg = test::ReadFileBytes(kFixtures + "/small-330x198.jpg");
    ASSERT_GT(jpeg.size(), 6000u);
    const Bytes cut(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
    JpegDecoder decoder;
    Bytes whole(330 * 198 * 4);
    Bytes part(330 * 198 * 4, 0);
    ASSERT_TRUE(decoder.Decode(jpeg.data(), jpeg.size(), 330, 198, whole.data(), 330 * 4));
    ASSERT_TRUE(decoder.Decode(cut.data(), cut.size(), 330, 198, part.data(), 330 * 4));
    // The first 16 rows (one row of blocks) came whole in the first half of the file.
    EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + 330 * 4 * 16, part.begin()));
    EXPECT_FALSE(whole == part) << "the cut picture decoded as the whole one";
}

TEST(PixelScaler, KeepsFlatColourAndAveragesAreasExactly) {
    PixelScaler scaler;
    // A 4x4 checkerboard of 2x2 black and white blocks halves to alternating black and white;
    // quartered, it is mid grey.
    Bytes board(4 * 4 * 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const uint8_t v = ((x / 2 + y / 2) % 2) ? 255 : 0;
            for (int c = 0; c < 4; ++c) {
                board[static_cast<size_t>((y * 4 + x) * 4 + c)] = v;
            }
        }
    }
    Bytes half(2 * 2 * 4);
    ASSERT_TRUE(scaler.Scale(board.data(), 4, 4, 16, half.data(), 2, 2, 8));
    EXPECT_EQ(half[0], 0);
    EXPECT_EQ(half[4], 255);
    EXPECT_EQ(half[8], 255);
    EXPECT_EQ(half[12], 0);
    Bytes one(4);
    ASSERT_TRUE(scaler.Scale(board.data(), 4, 4, 16, one.data(), 1, 1, 4));
    EXPECT_NEAR(one[0], 128, 1);
    // One pixel grown to 5x3 fills it; a flat colour stays flat through an odd shrink.
    const Bytes pixel = {10, 20, 30, 0};
    Bytes grown(5 * 3 * 4);
    ASSERT_TRUE(scaler.Scale(pixel.data(), 1, 1, 4, grown.data(), 5, 3, 20));
    for (size_t i = 0; i < grown.size(); ++i) {
        EXPECT_EQ(grown[i], pixel[i % 4]) << i;
    }
    Bytes flat(7 * 5 * 4);
    for (size_t i = 0; i < flat.size(); ++i) {
        flat[i] = pixel[i % 4];
    }
    Bytes shrunk(3 * 2 * 4);
    ASSERT_TRUE(scaler.Scale(flat.data(), 7, 5, 28, shrunk.data(), 3, 2, 12));
    for (size_t i = 0; i < shrunk.size(); ++i) {
        EXPECT_EQ(shrunk[i], pixel[i % 4]) << i;
    }
    EXPECT_FALSE(scaler.Scale(flat.data(), 0, 5, 28, shrunk.data(), 3, 2, 12));
    // Black and white stripes a row each, shrunk to a few rows (hundreds of rows to each): mid
    // grey, every tiny weight counted (none pushed below zero by the rounding of the others).
    Bytes tall(3 * 2000 * 4);
    for (size_t i = 0; i < tall.size(); ++i) {
        tall[i] = (i / 12) % 2 ? 255 : 0;
    }
    Bytes few(3 * 7 * 4);
    ASSERT_TRUE(scaler.Scale(tall.data(), 3, 2000, 12, few.data(), 3, 7, 12));
    for (size_t i = 0; i < few.size(); ++i) {
        EXPECT_NEAR(few[i], 128, 3) << i;
    }
}

// Each output column of a shrink by a whole factor is the mean of the source columns it covers,
// channel by channel, whatever the number of taps: one, an even number, an odd one (the last tap
// alone), and more than the fixed counts. Noise, so a tap taken from the wrong column or channel,
// or one left out, is far off.
TEST(PixelScaler, AveragesTheColumnsEachOutputColumnCovers) {
    const struct {
        int from;
        int to;
    } cases[] = {{6, 6}, {8, 4}, {9, 3}, {12, 3}, {15, 3}, {51, 3}, {35, 5}};
    uint32_t seed = 12345;
    for (const auto& c : cases) {
        const int height = 3;
        Bytes noise(static_cast<size_t>(c.from) * height * 4);
        for (uint8_t& v : noise) {
            seed = seed * 1103515245u + 12345u;
            v = static_cast<uint8_t>(seed >> 24);
        }
        PixelScaler scaler;
        Bytes out(static_cast<size_t>(c.to) * height * 4);
        ASSERT_TRUE(scaler.Scale(noise.data(), c.from, height, c.from * 4, out.data(), c.to, height,
                                 c.to * 4));
        const int span = c.from / c.to;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < c.to; ++x) {
                for (int ch = 0; ch < 4; ++ch) {
                    int sum = 0;
                    for (int s = x * span; s < (x + 1) * span; ++s) {
                        sum += noise[static_cast<size_t>((y * c.from + s) * 4 + ch)];
                    }
                    EXPECT_NEAR(out[static_cast<size_t>((y * c.to + x) * 4 + ch)],
                                static_cast<double>(sum) / span, 1.0)
                        << c.from << " to " << c.to << " at " << x << "," << y << " channel " << ch;
                }
            }
        }
    }
}

} // namespace
} // namespace tolvane
