// Resamples a 32-bit picture (4 bytes per pixel, any channel order) to another size: an area
// average where it shrinks, a linear blend where it grows, each direction on its own. Windows
// and Linux alike; x86 with SSE2 (every processor a supported Windows runs on has it).
#pragma once

#include <cstdint>
#include <vector>

namespace tolvane {

class PixelScaler {
public:
    // Scales the source picture into the destination; strides are in bytes. Both sizes must be
    // at least 1 by 1. False when memory ran out (the destination is then untouched).
    bool Scale(const uint8_t* source, int sourceWidth, int sourceHeight, int sourceStride,
               uint8_t* destination, int width, int height, int destinationStride);

private:
    // For each output position: the first input position and its weights (sum 1 << bits).
    struct Taps {
        std::vector<int32_t> first;
        std::vector<int32_t> count;
        std::vector<int32_t> offset;
        std::vector<int32_t> weights;
    };
    static void BuildTaps(int from, int to, int bits, Taps* taps);
    // Lays the column taps out with the same count for every column; returns that count.
    int PadColumnTaps(int from, int to);
    template <int N> void ScaleRow(const uint16_t* in, uint8_t* out, int width, int taps) const;

    Taps columns_;
    Taps rows_;
    std::vector<int32_t> paddedFirst_;
    // Each column's weights, every one four times (once per channel) as 16 bits.
    std::vector<uint16_t> paddedWeights_;
    // One output row after the vertical pass, before the horizontal one: 16-bit sums, so the
    // vertical pass runs twice as many channels per vector instruction as 32-bit ones would.
    std::vector<uint16_t> column_;
};

} // namespace tolvane
