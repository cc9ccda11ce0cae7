#include "player/PlayerLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tolvane {

namespace {

// The 96-DPI design.
constexpr int32_t kBorder = 8;   // frame around the picture
constexpr int32_t kStrip = 27;   // height of the control strip under the bottom border
constexpr int32_t kCap = 7;      // slider channel end pieces
constexpr int32_t kLabelGap = 8; // bottom bar showing between right end piece and label
constexpr int32_t kLabelWidth = 100;
constexpr int32_t kTuck = 1; // the right end piece starts this much before the slider ends

// The largest picture side that still leaves room for the frame and strip at any scale up to
// 16 times the design's.
constexpr int32_t kMaxSide = INT32_MAX - 16 * (kBorder + kStrip) - 16;

} // namespace

int32_t ScaleToDpi(int32_t length, int32_t dpi) {
    if (dpi <= 0) {
        dpi = kBaseDpi;
    }
    const int64_t scaled = static_cast<int64_t>(length) * dpi;
    const int64_t rounded =
        scaled >= 0 ? (scaled + kBaseDpi / 2) / kBaseDpi : -((-scaled + kBaseDpi / 2) / kBaseDpi);
    return static_cast<int32_t>(std::clamp<int64_t>(rounded, INT32_MIN, INT32_MAX));
}

PlayerLayout ComputePlayerLayout(int32_t width, int32_t height, int32_t dpi) {
    return ComputePlayerLayoutInPixels(ScaleToDpi(std::max(width, 0), dpi),
                                       ScaleToDpi(std::max(height, 0), dpi), dpi);
}

PlayerLayout ComputePlayerLayoutInPixels(int32_t width, int32_t height, int32_t dpi) {
    dpi = std::clamp<int32_t>(dpi <= 0 ? kBaseDpi : dpi, 1, 16 * kBaseDpi);
    const int32_t border = ScaleToDpi(kBorder, dpi);
    const int32_t strip = ScaleToDpi(kStrip, dpi);
    const int32_t cap = ScaleToDpi(kCap, dpi);
    const int32_t gap = ScaleToDpi(kLabelGap, dpi);
    const int32_t labelWidth = ScaleToDpi(kLabelWidth, dpi);
    const int32_t tuck = ScaleToDpi(kTuck, dpi);
    const int32_t minSlider = ScaleToDpi(kMinSliderWidth, dpi);
    // The page sets the picture size: limited so that the frame and the strip stay countable.
    const int32_t w = std::clamp<int32_t>(width, 0, kMaxSide);
    const int32_t h = std::clamp<int32_t>(height, 0, kMaxSide);
    PlayerLayout layout{w, h, dpi, {}};
    auto& r = layout.rects;

    const int32_t stripTop = h + border;
    const int32_t stripBottom = stripTop + strip;
    r[kPicture] = {border, 0, w + border, h};
    r[kBottomBar] = {0, stripTop, w + 2 * border, stripBottom};
    r[kLeftBorder] = {0, 0, border, h};
    r[kRightBorder] = {w + border, 0, w + 2 * border, h};
    r[kBottomLeftCorner] = {0, h, border, h + border};
    r[kBottomBorder] = {border, h, w + border, h + border};
    r[kBottomRightCorner] = {w + border, h, w + 2 * border, h + border};

    const int32_t sliderLeft = border + cap; // 15 at 96 DPI
    // Classic strip, at 96 DPI: slider 15 .. W-106, right end piece W-107 .. W-100, label
    // W-92 .. W+8.
    const int32_t labelRight = w + border;
    const int32_t classicLabelLeft = labelRight - labelWidth;
    const int32_t classicCapLeft = classicLabelLeft - gap - cap;
    const int32_t classicSliderRight = classicCapLeft + tuck;
    if (classicSliderRight - sliderLeft >= minSlider) {
        r[kTimeLabel] = {classicLabelLeft, stripTop, labelRight, stripBottom};
        r[kSliderLeftCap] = {border, stripTop, sliderLeft, stripBottom};
        r[kSliderRightCap] = {classicCapLeft, stripTop, classicCapLeft + cap, stripBottom};
        r[kSlider] = {sliderLeft, stripTop, classicSliderRight, stripBottom};
        return layout;
    }

    // Narrow picture: the pieces follow each other without overlap; the label shrinks first.
    const int32_t sliderRight = sliderLeft + minSlider;
    const int32_t capRight = sliderRight + cap;
    const int32_t labelLeft = std::min(capRight + gap, std::max(capRight, labelRight));
    const int32_t narrowLabelRight =
        std::max(labelLeft, std::min(labelRight, labelLeft + labelWidth));
    r[kTimeLabel] = {labelLeft, stripTop, narrowLabelRight, stripBottom};
    r[kSliderLeftCap] = {border, stripTop, sliderLeft, stripBottom};
    r[kSliderRightCap] = {sliderRight, stripTop, capRight, stripBottom};
    r[kSlider] = {sliderLeft, stripTop, sliderRight, stripBottom};
    return layout;
}

int32_t DpiOfExtent(int32_t pixelsX, int32_t pixelsY, int32_t himetricX, int32_t himetricY) {
    if (pixelsX <= 0 || pixelsY <= 0 || himetricX <= 0 || himetricY <= 0) {
        return 0;
    }
    constexpr double kHimetricPerInch = 2540;
    // The smaller side: the whole layout then fits the rectangle.
    const double dpi =
        std::min(pixelsX * kHimetricPerInch / himetricX, pixelsY * kHimetricPerInch / himetricY);
    return static_cast<int32_t>(std::min<double>(std::floor(dpi + 0.5), INT32_MAX));
}

int32_t LargestDpiWithin(int32_t width, int32_t height, int32_t boundWidth, int32_t boundHeight) {
    const auto fits = [&](int32_t dpi) {
        const PlayerLayout layout = ComputePlayerLayout(width, height, dpi);
        return std::all_of(layout.rects.begin(), layout.rects.end(), [&](const LayoutRect& r) {
            return r.right <= boundWidth && r.bottom <= boundHeight;
        });
    };
    // The layout grows with the scale, so the largest that fits is found by halving.
    int32_t low = 0; // fits (0: none known to)
    int32_t high = 16 * kBaseDpi + 1;
    while (high - low > 1) {
        const int32_t mid = low + (high - low) / 2;
        (fits(mid) ? low : high) = mid;
    }
    return low;
}

int32_t ChoosePageDpi(int32_t windowDpi, int32_t containerDpi, int32_t largest) {
    if (windowDpi <= 0) {
        windowDpi = kBaseDpi;
    }
    if (containerDpi <= windowDpi) {
        return windowDpi;
    }
    return std::max(windowDpi, std::min(containerDpi, largest));
}

} // namespace tolvane
