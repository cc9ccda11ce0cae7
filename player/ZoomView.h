// The part of the frame the picture shows while zoomed: a zoom factor and the centre of the
// shown part, in fractions of the frame. Portable: no Windows headers.
#pragma once

#include <cstdint>

#include "imaging/JpegDecoder.h"

namespace tolvane {

constexpr double kMinZoom = 1.0;
constexpr double kMaxZoom = 8.0;

struct ZoomView {
    double zoom = 1.0;    // 1 (the whole frame) to 8
    double centerX = 0.5; // 0 to 1 of the frame's width
    double centerY = 0.5;

    bool Zoomed() const { return zoom > 1.0; }
    bool operator==(const ZoomView& o) const {
        return zoom == o.zoom && centerX == o.centerX && centerY == o.centerY;
    }
    bool operator!=(const ZoomView& o) const { return !(*this == o); }
};

// The zoom held to 1 to 8 (not a number: 1) and the centre kept where the shown part stays
// inside the frame (a centre that is not a number: the middle).
ZoomView ClampZoom(ZoomView view);
// The wheel's steps: each notch multiplies the zoom by the square root of 2 (1, 1.41, 2, ... 8),
// up for positive notches, down for negative, landing on the steps from anywhere between them.
double ZoomStep(double zoom, int32_t notches);
// Zooms to `zoom` keeping the frame's point under (x, y) (fractions of the picture) where it is.
ZoomView ZoomAt(const ZoomView& view, double zoom, double x, double y);
// Moves the shown part by (dx, dy) fractions of the picture, as a drag of the picture moves it.
ZoomView Pan(const ZoomView& view, double dx, double dy);
// The shown part of the frame, for the decoder.
DecodeRegion RegionOf(const ZoomView& view);

} // namespace tolvane
