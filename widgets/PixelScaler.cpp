/*
 * Resizes a picture of four-byte pixels in two passes, first across and then down, using
 * fixed-point weights. BuildTaps works out which input positions feed each output column or row
 * and how strongly. Scale runs it once per direction, filters the source rows into between_, then
 * filters those rows into the destination. The two tables and between_ are members that each call
 * overwrites, so one scaler must not run two calls at the same time.
 */
#include "widgets/PixelScaler.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

namespace tolvane {

namespace {

constexpr int kWeightBits = 14;
// Weights are fractions of 16384. A full-weight byte gives at most 255 * 16384 = 4177920, so the
// sums fit well within 32 bits.
constexpr int32_t kWeightOne = 1 << kWeightBits;

// Adding half a unit before the shift rounds to nearest: 100 * 12288 + 200 * 4096 = 2048000, which
// gives 125. The range check keeps a value outside a byte from wrapping in the cast.
inline uint8_t Clamp(int32_t value) {
    value = (value + (kWeightOne >> 1)) >> kWeightBits;
    return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

} // namespace

// Output i reads count[i] inputs from first[i] on, with its weights starting at offset[i] in one
// shared list. Both sizes must be at least 1, which Scale checks beforehand.
void PixelScaler::BuildTaps(int from, int to, Taps* taps) {
    taps->first.assign(static_cast<size_t>(to), 0);
    taps->count.assign(static_cast<size_t>(to), 0);
    taps->offset.assign(static_cast<size_t>(to), 0);
    taps->weights.clear();
    const double scale = static_cast<double>(from) / to;
    std::vector<double> w;
    for (int i = 0; i < to; ++i) {
        int first;
        w.clear();
        if (scale >= 1.0) {
            // Area average: the input span that output pixel i covers.
            const double left = i * scale;
            const double right = left + scale;
            // From 5 pixels to 2, output 0 covers 0 to 2.5: inputs 0, 1 and 2 with shares 1, 1 and
            // 0.5. The min below keeps last inside the input if right rounds up past its end.
            first = static_cast<int>(std::floor(left));
            const int last = std::min(from - 1, static_cast<int>(std::ceil(right)) - 1);
            for (int s = first; s <= last; ++s) {
                w.push_back(std::min(right, s + 1.0) - std::max(left, static_cast<double>(s)));
            }
        } else {
            // Linear blend between the two nearest input pixels, centres aligned.
            const double centre = std::max(0.0, (i + 0.5) * scale - 0.5);
            first = std::min(from - 1, static_cast<int>(std::floor(centre)));
            // From 2 pixels to 4, output 1 has centre 0.25 and blends 0.75 with 0.25. Output 3 has
            // centre 1.25 but no input 2 to blend with, so input 1 stands alone and gets the full
            // weight below.
            const double fraction = centre - first;
            w.push_back(1.0 - fraction);
            if (first + 1 < from && fraction > 0.0) {
                w.push_back(fraction);
            }
        }
        double sum = 0;
        for (double v : w) {
            sum += v;
        }
        taps->first[static_cast<size_t>(i)] = first;
        taps->count[static_cast<size_t>(i)] = static_cast<int32_t>(w.size());
        taps->offset[static_cast<size_t>(i)] = static_cast<int32_t>(taps->weights.size());
        // The last weight takes what is left, so the weights add up to exactly 16384 and a flat
        // colour stays unchanged. Shares 1, 1 and 0.5 become 6554, 6554 and 3276.
        int32_t given = 0;
        for (size_t k = 0; k < w.size(); ++k) {
            int32_t v = k + 1 == w.size()
                            ? kWeightOne - given
                            : static_cast<int32_t>(std::lround(w[k] / sum * kWeightOne));
            given += v;
            taps->weights.push_back(v);
        }
    }
}

bool PixelScaler::Scale(const uint8_t* source, int sourceWidth, int sourceHeight, int sourceStride,
                        uint8_t* destination, int width, int height, int destinationStride) {
    if (sourceWidth < 1 || sourceHeight < 1 || width < 1 || height < 1) {
        return false;
    }
    try {
        BuildTaps(sourceWidth, width, &columns_);
        BuildTaps(sourceHeight, height, &rows_);
        // Room for every source row, so rows keep their source index. Running out of memory is
        // caught before the destination is touched.
        between_.resize(static_cast<size_t>(width) * 4 * static_cast<size_t>(sourceHeight));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const size_t betweenStride = static_cast<size_t>(width) * 4;
    // Horizontal pass, only over the source rows that the vertical pass uses.
    const int firstRow = rows_.first.front();
    const int lastRow = rows_.first.back() + rows_.count.back() - 1;
    for (int y = firstRow; y <= lastRow; ++y) {
        const uint8_t* in = source + static_cast<std::ptrdiff_t>(y) * sourceStride;
        uint8_t* out = between_.data() + static_cast<size_t>(y) * betweenStride;
        for (int x = 0; x < width; ++x) {
            const uint8_t* p =
                in + static_cast<std::ptrdiff_t>(columns_.first[static_cast<size_t>(x)]) * 4;
            const int32_t* w = columns_.weights.data() + columns_.offset[static_cast<size_t>(x)];
            const int n = columns_.count[static_cast<size_t>(x)];
            int32_t b = 0, g = 0, r = 0, a = 0;
            for (int k = 0; k < n; ++k, p += 4) {
                b += p[0] * w[k];
                g += p[1] * w[k];
                r += p[2] * w[k];
                a += p[3] * w[k];
            }
            out[0] = Clamp(b);
            out[1] = Clamp(g);
            out[2] = Clamp(r);
            out[3] = Clamp(a);
            out += 4;
        }
    }
    // Vertical pass.
    for (int y = 0; y < height; ++y) {
        const int first = rows_.first[static_cast<size_t>(y)];
        const int n = rows_.count[static_cast<size_t>(y)];
        const int32_t* w = rows_.weights.data() + rows_.offset[static_cast<size_t>(y)];
        uint8_t* out = destination + static_cast<std::ptrdiff_t>(y) * destinationStride;
        const uint8_t* in = between_.data() + static_cast<size_t>(first) * betweenStride;
        // A single tap carries the full weight, so copying gives the same bytes as filtering.
        if (n == 1) {
            std::memcpy(out, in, betweenStride);
            continue;
        }
        for (size_t i = 0; i < betweenStride; ++i) {
            int32_t sum = 0;
            const uint8_t* p = in + i;
            for (int k = 0; k < n; ++k, p += betweenStride) {
                sum += *p * w[k];
            }
            out[i] = Clamp(sum);
        }
    }
    return true;
}

} // namespace tolvane
