// Where the player window puts its eleven children, from the picture size. Portable: no Windows
// headers, so the table is checked natively as well as against the real windows under Wine.
#pragma once

#include <array>
#include <cstdint>

namespace tolvane {

// Client coordinates of the player window; right and bottom are exclusive.
struct LayoutRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool operator==(const LayoutRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

// The children in the order the window creates them.
enum LayoutPiece : int {
    kPicture,
    kBottomBar,
    kLeftBorder,
    kRightBorder,
    kBottomLeftCorner,
    kBottomBorder,
    kBottomRightCorner,
    kTimeLabel,
    kSliderLeftCap,
    kSliderRightCap,
    kSlider,
    kLayoutPieceCount
};

// The narrowest slider that still lets the thumb (13 pixels) travel: two thumbs' width.
constexpr int32_t kMinSliderWidth = 26;

struct PlayerLayout {
    int32_t width;  // picture width the layout was made for (negative sizes count as 0, sizes
                    // too large to frame are cut)
    int32_t height; // picture height
    std::array<LayoutRect, kLayoutPieceCount> rects;

    const LayoutRect& operator[](LayoutPiece piece) const { return rects[piece]; }
};

// The picture of width x height framed by 8-pixel borders on three sides, with the 27-pixel
// control strip under it. Wide enough pictures get the classic strip (slider, a one-pixel tuck of
// its right end piece, an 8-pixel gap, a 100-pixel time label). A picture too narrow for that
// keeps a slider of kMinSliderWidth and gives the time label what is left (down to nothing), so
// no rectangle is inverted and no two strip pieces overlap.
PlayerLayout ComputePlayerLayout(int32_t width, int32_t height);

} // namespace tolvane
