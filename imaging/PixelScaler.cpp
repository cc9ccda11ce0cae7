#include "imaging/PixelScaler.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include <emmintrin.h>

namespace tolvane {

namespace {

// The vertical weights sum to 1 << 8, so a weighted sum of bytes fits 16 bits; the horizontal
// ones to 1 << 14, so a weighted sum of those fits 31 bits.
constexpr int kRowBits = 8;
constexpr int kColumnBits = 14;
constexpr int kShift = kRowBits + kColumnBits;

} // namespace

void PixelScaler::BuildTaps(int from, int to, int bits, Taps* taps) {
    const int32_t one = int32_t{1} << bits;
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
            first = static_cast<int>(std::floor(left));
            const int last = std::min(from - 1, static_cast<int>(std::ceil(right)) - 1);
            for (int s = first; s <= last; ++s) {
                w.push_back(std::min(right, s + 1.0) - std::max(left, static_cast<double>(s)));
            }
        } else {
            // Linear blend between the two nearest input pixels, centres aligned.
            const double centre = std::max(0.0, (i + 0.5) * scale - 0.5);
            first = std::min(from - 1, static_cast<int>(std::floor(centre)));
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
        // Each weight is where the running total lands, rounded, less where it stood: none is
        // negative and they add up to exactly `one`, however many taps share it (a negative
        // weight would wrap the 16-bit vertical sums).
        int32_t given = 0;
        double total = 0;
        for (size_t k = 0; k < w.size(); ++k) {
            total += w[k];
            const int32_t reached =
                k + 1 == w.size() ? one : static_cast<int32_t>(std::lround(total / sum * one));
            taps->weights.push_back(reached - given);
            given = reached;
        }
    }
}

int PixelScaler::PadColumnTaps(int from, int to) {
    int taps = 1;
    for (int32_t n : columns_.count) {
        taps = std::max(taps, static_cast<int>(n));
    }
    paddedFirst_.resize(static_cast<size_t>(to));
    paddedWeights_.assign(static_cast<size_t>(to) * static_cast<size_t>(taps) * 4, 0);
    for (size_t x = 0; x < static_cast<size_t>(to); ++x) {
        // Taps are distinct source columns, so there are never more than `from` of them; a
        // column near the right edge starts earlier, its first weights zero.
        const int first = std::min(static_cast<int>(columns_.first[x]), from - taps);
        const int shift = columns_.first[x] - first;
        paddedFirst_[x] = first;
        for (int k = 0; k < columns_.count[x]; ++k) {
            const size_t at = (x * static_cast<size_t>(taps) + static_cast<size_t>(shift + k)) * 4;
            const auto weight = static_cast<uint16_t>(
                columns_.weights[static_cast<size_t>(columns_.offset[x] + k)]);
            std::fill_n(paddedWeights_.begin() + static_cast<std::ptrdiff_t>(at), 4, weight);
        }
    }
    return taps;
}

// One output row of the horizontal pass; N is the tap count when fixed, 0 when given at run time.
// A pixel's four channels are one vector: two taps (adjacent source pixels) are multiplied at
// once, 16 by 16 bits into 32 (the low and high halves of each product interleaved), and the
// sums are narrowed to bytes with saturation, which is the clamp to 0..255.
template <int N>
void PixelScaler::ScaleRow(const uint16_t* in, uint8_t* out, int width, int taps) const {
    const int n = N ? N : taps;
    const uint16_t* w = paddedWeights_.data();
    const __m128i half = _mm_set1_epi32(int32_t{1} << (kShift - 1));
    for (int x = 0; x < width; ++x, w += n * 4, out += 4) {
        const uint16_t* p =
            in + static_cast<std::ptrdiff_t>(paddedFirst_[static_cast<size_t>(x)]) * 4;
        __m128i sum = half;
        int k = 0;
        for (; k + 2 <= n; k += 2) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k * 4));
            const __m128i wk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k * 4));
            const __m128i low = _mm_mullo_epi16(v, wk);
            const __m128i high = _mm_mulhi_epu16(v, wk);
            sum = _mm_add_epi32(sum, _mm_unpacklo_epi16(low, high));
            sum = _mm_add_epi32(sum, _mm_unpackhi_epi16(low, high));
        }
        if (k < n) {
            const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + k * 4));
            const __m128i wk = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + k * 4));
            sum = _mm_add_epi32(sum,
                                _mm_unpacklo_epi16(_mm_mullo_epi16(v, wk), _mm_mulhi_epu16(v, wk)));
        }
        const __m128i shifted = _mm_srai_epi32(sum, kShift);
        const __m128i words = _mm_packs_epi32(shifted, shifted);
        const int32_t pixel = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
        std::memcpy(out, &pixel, 4);
    }
}

bool PixelScaler::Scale(const uint8_t* source, int sourceWidth, int sourceHeight, int sourceStride,
                        uint8_t* destination, int width, int height, int destinationStride) {
    if (sourceWidth < 1 || sourceHeight < 1 || width < 1 || height < 1) {
        return false;
    }
    const size_t rowBytes = static_cast<size_t>(sourceWidth) * 4;
    int taps = 1;
    try {
        BuildTaps(sourceWidth, width, kColumnBits, &columns_);
        BuildTaps(sourceHeight, height, kRowBits, &rows_);
        column_.resize(rowBytes);
        taps = PadColumnTaps(sourceWidth, width);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Row by row: the vertical pass makes one row of 16-bit sums, each weighted source row
    // added in one straight loop over the whole row, which the compiler turns into vector code;
    // the horizontal pass (taps gathered per pixel, every column with the same count) turns it
    // into the output row at once, while it is still in the cache.
    uint16_t* sums = column_.data();
    for (int y = 0; y < height; ++y) {
        const int first = rows_.first[static_cast<size_t>(y)];
        const int n = rows_.count[static_cast<size_t>(y)];
        const int32_t* w = rows_.weights.data() + rows_.offset[static_cast<size_t>(y)];
        const uint8_t* in = source + static_cast<std::ptrdiff_t>(first) * sourceStride;
        const auto w0 = static_cast<uint16_t>(w[0]);
        for (size_t i = 0; i < rowBytes; ++i) {
            sums[i] = static_cast<uint16_t>(in[i] * w0);
        }
        for (int k = 1; k < n; ++k) {
            const uint8_t* row = in + static_cast<std::ptrdiff_t>(k) * sourceStride;
            const auto wk = static_cast<uint16_t>(w[k]);
            for (size_t i = 0; i < rowBytes; ++i) {
                sums[i] = static_cast<uint16_t>(sums[i] + row[i] * wk);
            }
        }
        uint8_t* out = destination + static_cast<std::ptrdiff_t>(y) * destinationStride;
        switch (taps) {
        case 1:
            ScaleRow<1>(sums, out, width, taps);
            break;
        case 2:
            ScaleRow<2>(sums, out, width, taps);
            break;
        case 3:
            ScaleRow<3>(sums, out, width, taps);
            break;
        case 4:
            ScaleRow<4>(sums, out, width, taps);
            break;
        default:
            ScaleRow<0>(sums, out, width, taps);
            break;
        }
    }
    return true;
}

} // namespace tolvane
