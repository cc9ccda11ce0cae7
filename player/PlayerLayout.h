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

// The scale a container shows the control at: the pixels of the rectangle it gives against the
// extent it set (HIMETRIC, hundredths of a millimetre), the smaller of the two sides, to the
// nearest dot per inch; 0 where either is not known. A page zoomed to 150 % at 96 DPI shows a
// 336 x 275 pixel extent (8890 x 7276) in 504 x 413 pixels: 144.
int32_t DpiOfExtent(int32_t pixelsX, int32_t pixelsY, int32_t himetricX, int32_t himetricY);
// The largest scale at which the whole layout of a width x height page picture fits within
// boundWidth x boundHeight pixels; 0 when it fits at none.
int32_t LargestDpiWithin(int32_t width, int32_t height, int32_t boundWidth, int32_t boundHeight);
// The scale the player is laid out at in the page: the window's, or the container's where that
// is larger (a zoomed page in a container that leaves the scale to the control), but no larger
// than `largest` (the scale at which the player still fits the screen). A container that shows
// the page smaller leaves the window's scale: the design at the display scale is the smallest
// the player draws itself, and the container cuts what it does not show.
int32_t ChoosePageDpi(int32_t windowDpi, int32_t containerDpi, int32_t largest);

} // namespace tolvane
