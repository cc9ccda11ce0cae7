#include "tests/player/BombPictures.h"

#include "tests/support/WinePath.h"
#include "tests/widgets/GifBuilder.h"

namespace tolvane::test {

namespace {

std::string GifText(const GifBuilder& gif) {
    return std::string(gif.data.begin(), gif.data.end());
}

const std::vector<uint32_t> kBombColours = {0xFF0000, 0x0000FF, 0x00FF00, 0xFFFFFF};

// 8,600 frames of 1 by 1: one bitmap per frame would be near the system's limit of objects.
std::string ManyTinyFramesGif() {
    GifBuilder gif(1, 1, kBombColours);
    for (int i = 0; i < 8600; ++i) {
        gif.Control(0, 0).Image(0, 0, 1, 1, i % 2);
    }
    return GifText(gif.Trailer());
}

// 9 frames of 4000 by 4000 in about 100 KB: 64 MB each once decoded.
std::string HugeFramesGif() {
    GifBuilder gif(4000, 4000, kBombColours);
    for (int i = 0; i < 9; ++i) {
        gif.Control(0, 10).PackedImage(0, 0, 4000, 4000, i % 4);
    }
    return GifText(gif.Trailer());
}

// 250 frames of 320 by 240 at 10 a second: harmless one at a time, 77 MB all decoded.
std::string ManyFramesGif() {
    GifBuilder gif(320, 240, kBombColours);
    for (int i = 0; i < 250; ++i) {
        gif.Control(0, 10).PackedImage(0, 0, 320, 240, i % 4);
    }
    return GifText(gif.Trailer());
}

// One frame of side by side pixels: a still picture.
std::string OneFrameGif(int side) {
    GifBuilder gif(side, side, kBombColours);
    gif.PackedImage(0, 0, side, side, 1);
    return GifText(gif.Trailer());
}

} // namespace

// The 640 by 480 test frame of the widgets, with its frame header claiming width by height.
std::string JpegClaiming(uint16_t width, uint16_t height) {
    std::string data = ReadFileBytes(WindowsPathFromUnix(
        std::string(TOLVANE_SOURCE_DIR) + "/tests/widgets/fixtures/frame-640x480.jpg"));
    for (size_t i = 2; i + 9 < data.size(); ++i) {
        if (static_cast<uint8_t>(data[i]) == 0xFF && static_cast<uint8_t>(data[i + 1]) == 0xC0) {
            data[i + 5] = static_cast<char>(height >> 8);
            data[i + 6] = static_cast<char>(height);
            data[i + 7] = static_cast<char>(width >> 8);
            data[i + 8] = static_cast<char>(width);
            return data;
        }
    }
    return std::string();
}

std::vector<Bomb> Bombs() {
    return {
        {"JPEG claiming 10000x10000", JpegClaiming(10000, 10000), "image/jpeg"},
        {"JPEG claiming 4000x4000", JpegClaiming(4000, 4000), "image/jpeg"},
        {"JPEG claiming 30000x30000", JpegClaiming(30000, 30000), "image/jpeg"},
        {"GIF of 8600 frames of 1x1", ManyTinyFramesGif(), "image/gif"},
        {"GIF of 9 frames of 4000x4000", HugeFramesGif(), "image/gif"},
        {"GIF of 250 frames of 320x240", ManyFramesGif(), "image/gif"},
        {"GIF of 1 frame of 8000x8000", OneFrameGif(8000), "image/gif"},
        {"GIF of 1 frame of 2800x2800", OneFrameGif(2800), "image/gif"},
    };
}

} // namespace tolvane::test
