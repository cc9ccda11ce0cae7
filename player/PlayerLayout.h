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

// The display scale the layout is made for, as dots per inch of the window: 96 is 100 %.
constexpr int32_t kBaseDpi = 96;

// A length of the 96-DPI design at `dpi`, rounded to the nearest pixel (halves away from zero);
// a dpi of 0 or less counts as kBaseDpi. Kept countable for the largest page sizes.
int32_t ScaleToDpi(int32_t length, int32_t dpi);

struct PlayerLayout {
    int32_t width;  // picture width in pixels of the window, the page's width scaled to the dpi
                    // (negative sizes count as 0, sizes too large to frame are cut)
    int32_t height; // picture height
    int32_t dpi;    // the scale the layout was made for
    std::array<LayoutRect, kLayoutPieceCount> rects;

    const LayoutRect& operator[](LayoutPiece piece) const { return rects[piece]; }
};

// The picture of width x height page pixels framed by 8-pixel borders on three sides, with the
// 27-pixel control strip under it; every length (the picture's too) scaled to `dpi`, so at 144
// DPI the strip is 53 pixels high. Wide enough pictures get the classic strip (slider, a
// one-pixel tuck of its right end piece, an 8-pixel gap, a 100-pixel time label). A picture too
// narrow for that keeps a slider of kMinSliderWidth and gives the time label what is left (down
// to nothing), so no rectangle is inverted and no two strip pieces overlap.
PlayerLayout ComputePlayerLayout(int32_t width, int32_t height, int32_t dpi = kBaseDpi);
// The same for a picture whose size is already in pixels of the window (full screen, a picture
// laid out again): only the frame and the strip are scaled.
PlayerLayout ComputePlayerLayoutInPixels(int32_t width, int32_t height, int32_t dpi);

} // namespace tolvane
