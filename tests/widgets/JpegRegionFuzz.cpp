// Feeds arbitrary pictures, parts and display sizes to the JPEG decoder's zoomed path: the part
// is held inside the picture whatever its fractions (not numbers, negative, beyond 1), reads and
// writes stay in their buffers (the sanitizers see to that), and a decode that succeeds wrote
// the whole display picture it was given.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "imaging/JpegDecoder.h"

namespace {

// A fraction from one byte: ordinary values most of the time, the odd ones now and then.
double Fraction(uint8_t b) {
    switch (b) {
    case 0xFF:
        return std::numeric_limits<double>::quiet_NaN();
    case 0xFE:
        return -0.5;
    case 0xFD:
        return 3.0;
    case 0xFC:
        return std::numeric_limits<double>::infinity();
    default:
        return b / 250.0;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) {
        return 0;
    }
    tolvane::DecodeRegion region;
    region.left = Fraction(data[0]);
    region.top = Fraction(data[1]);
    region.width = Fraction(data[2]);
    region.height = Fraction(data[3]);
    const int width = 1 + data[4] % 97;
    const int height = 1 + data[5] % 61;
    static tolvane::JpegDecoder decoder;
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4, 0xA5);
    const bool decoded =
        decoder.Decode(data + 6, size - 6, region, width, height, out.data(), width * 4);
    if (decoded) {
        // Every pixel was written: the unused byte of BGRX is never left at the fill.
        for (size_t i = 3; i < out.size(); i += 4) {
            if (out[i] == 0xA5 && out[i - 1] == 0xA5 && out[i - 2] == 0xA5 && out[i - 3] == 0xA5) {
                std::abort();
            }
        }
    }
    return 0;
}
