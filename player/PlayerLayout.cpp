#include "player/PlayerLayout.h"

#include <algorithm>
#include <cstdint>

namespace tolvane {

namespace {

constexpr int32_t kBorder = 8;   // frame around the picture
constexpr int32_t kStrip = 27;   // height of the control strip under the bottom border
constexpr int32_t kCap = 7;      // slider channel end pieces
constexpr int32_t kLabelGap = 8; // bottom bar showing between right end piece and label
constexpr int32_t kLabelWidth = 100;

} // namespace

PlayerLayout ComputePlayerLayout(int32_t width, int32_t height) {
    // The page sets the picture size: limited so that the frame and the strip stay countable.
    const int32_t w = std::clamp<int32_t>(width, 0, INT32_MAX - 2 * kBorder);
    const int32_t h = std::clamp<int32_t>(height, 0, INT32_MAX - kBorder - kStrip);
    PlayerLayout layout{w, h, {}};
    auto& r = layout.rects;

    const int32_t stripTop = h + kBorder;
    const int32_t stripBottom = stripTop + kStrip;
    r[kPicture] = {kBorder, 0, w + kBorder, h};
    r[kBottomBar] = {0, stripTop, w + 2 * kBorder, stripBottom};
    r[kLeftBorder] = {0, 0, kBorder, h};
    r[kRightBorder] = {w + kBorder, 0, w + 2 * kBorder, h};
    r[kBottomLeftCorner] = {0, h, kBorder, h + kBorder};
    r[kBottomBorder] = {kBorder, h, w + kBorder, h + kBorder};
    r[kBottomRightCorner] = {w + kBorder, h, w + 2 * kBorder, h + kBorder};

    const int32_t sliderLeft = kBorder + kCap; // 15
    // Classic strip: slider 15 .. W-106, right end piece W-107 .. W-100, label W-92 .. W+8.
    const int32_t classicSliderRight = w - 106;
    if (classicSliderRight - sliderLeft >= kMinSliderWidth) {
        r[kTimeLabel] = {w - 92, stripTop, w + kBorder, stripBottom};
        r[kSliderLeftCap] = {kBorder, stripTop, sliderLeft, stripBottom};
        r[kSliderRightCap] = {w - 107, stripTop, w - 100, stripBottom};
        r[kSlider] = {sliderLeft, stripTop, classicSliderRight, stripBottom};
        return layout;
    }

    // Narrow picture: the pieces follow each other without overlap; the label shrinks first.
    const int32_t sliderRight = sliderLeft + kMinSliderWidth;
    const int32_t capRight = sliderRight + kCap;
    const int32_t labelLeft = std::min(capRight + kLabelGap, std::max(capRight, w + kBorder));
    const int32_t labelRight = std::max(labelLeft, std::min(w + kBorder, labelLeft + kLabelWidth));
    r[kTimeLabel] = {labelLeft, stripTop, labelRight, stripBottom};
    r[kSliderLeftCap] = {kBorder, stripTop, sliderLeft, stripBottom};
    r[kSliderRightCap] = {sliderRight, stripTop, capRight, stripBottom};
    r[kSlider] = {sliderLeft, stripTop, sliderRight, stripBottom};
    return layout;
}

} // namespace tolvane
