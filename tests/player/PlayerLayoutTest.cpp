// Layout table of the player window, one table for the native build and Wine.
#include <gtest/gtest.h>

#include <cstdint>

#include "player/PlayerLayout.h"

namespace tolvane {
namespace {

struct Expected {
    LayoutPiece piece;
    LayoutRect rect;
};

void ExpectLayout(int32_t w, int32_t h, const std::initializer_list<Expected>& cases) {
    const PlayerLayout layout = ComputePlayerLayout(w, h);
    for (const Expected& c : cases) {
        const LayoutRect& r = layout[c.piece];
        EXPECT_EQ(r, c.rect) << w << "x" << h << " piece " << c.piece << ": got " << r.left << ","
                             << r.top << "," << r.right << "," << r.bottom;
    }
}

TEST(PlayerLayout, DefaultSizeGivesTheClassicStrip) {
    ExpectLayout(320, 240,
                 {
                     {kPicture, {8, 0, 328, 240}},
                     {kBottomBar, {0, 248, 336, 275}},
                     {kLeftBorder, {0, 0, 8, 240}},
                     {kRightBorder, {328, 0, 336, 240}},
                     {kBottomLeftCorner, {0, 240, 8, 248}},
                     {kBottomBorder, {8, 240, 328, 248}},
                     {kBottomRightCorner, {328, 240, 336, 248}},
                     {kTimeLabel, {228, 248, 328, 275}},
                     {kSliderLeftCap, {8, 248, 15, 275}},
                     {kSliderRightCap, {213, 248, 220, 275}},
                     {kSlider, {15, 248, 214, 275}},
                 });
    EXPECT_EQ(ComputePlayerLayout(320, 240)[kSlider].Width(), 199);
}

TEST(PlayerLayout, LargerPictureMovesTheStrip) {
    ExpectLayout(640, 480,
                 {
                     {kPicture, {8, 0, 648, 480}},
                     {kSlider, {15, 488, 534, 515}},
                     {kTimeLabel, {548, 488, 648, 515}},
                     {kBottomBar, {0, 488, 656, 515}},
                 });
}

bool Overlap(const LayoutRect& a, const LayoutRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Narrow pictures: nothing inverted, the strip pieces side by side, the slider still usable.
TEST(PlayerLayout, NarrowPicturesStayWellFormed) {
    for (int32_t w : {146, 130, 121, 120, 100, 60, 48, 47, 20, 1, 0, -5}) {
        const PlayerLayout layout = ComputePlayerLayout(w, 240);
        for (int i = 0; i < kLayoutPieceCount; ++i) {
            EXPECT_GE(layout.rects[i].Width(), 0) << "width " << w << " piece " << i;
            EXPECT_GE(layout.rects[i].Height(), 0) << "width " << w << " piece " << i;
        }
        EXPECT_EQ(layout[kSlider].Width(), kMinSliderWidth) << w;
        const LayoutPiece strip[] = {kSliderLeftCap, kSlider, kSliderRightCap, kTimeLabel};
        for (LayoutPiece a : strip) {
            for (LayoutPiece b : strip) {
                if (a < b) {
                    EXPECT_FALSE(Overlap(layout[a], layout[b]))
                        << "width " << w << ": " << a << " overlaps " << b;
                }
            }
        }
        // The label never reaches past the picture's right edge when there is room for it.
        if (w >= 48) {
            EXPECT_LE(layout[kTimeLabel].right, w + 8) << w;
        }
    }
    // Just wide enough for the classic strip: the same rectangles as the formula.
    ExpectLayout(147, 240,
                 {{kSlider, {15, 248, 41, 275}},
                  {kSliderRightCap, {40, 248, 47, 275}},
                  {kTimeLabel, {55, 248, 155, 275}}});
    // One pixel narrower: the label gives way, the slider keeps its width.
    ExpectLayout(146, 240,
                 {{kSlider, {15, 248, 41, 275}},
                  {kSliderRightCap, {41, 248, 48, 275}},
                  {kTimeLabel, {56, 248, 154, 275}}});
}

// Picture sizes come from the page's parameters: the largest ones still give every piece a
// non-negative size, with the strip below the picture and the frame around it.
TEST(PlayerLayout, HugePictureSizesStayWellFormed) {
    for (int32_t size : {INT32_MAX, INT32_MAX - 20, INT32_MAX / 2 + 1}) {
        const PlayerLayout layout = ComputePlayerLayout(size, size);
        for (int i = 0; i < kLayoutPieceCount; ++i) {
            EXPECT_GE(layout.rects[i].Width(), 0) << "size " << size << " piece " << i;
            EXPECT_GE(layout.rects[i].Height(), 0) << "size " << size << " piece " << i;
        }
        EXPECT_GT(layout[kBottomBar].top, layout[kPicture].bottom) << size;
        EXPECT_GT(layout[kRightBorder].left, layout[kPicture].left) << size;
        EXPECT_EQ(layout[kPicture].Width(), layout.width) << size;
        EXPECT_EQ(layout[kPicture].Height(), layout.height) << size;
    }
}

// Under a scaled display every length of the strip and frame scales with the window's DPI, and
// the picture is the page's size at that scale: the strip is 35 pixels high at 96 DPI, 53 (12 +
// 41, the halves rounded up) at 144 and 70 at 192, the pieces still tile the strip, and nothing
// reaches outside the whole.
TEST(PlayerLayout, DisplayScaleScalesEveryPiece) {
    const struct {
        int32_t dpi;
        int32_t stripHeight; // border under the picture plus the strip
        LayoutRect picture;
        LayoutRect slider;
        LayoutRect label;
    } cases[] = {
        {96, 35, {8, 0, 328, 240}, {15, 248, 214, 275}, {228, 248, 328, 275}},
        {120, 44, {10, 0, 410, 300}, {19, 310, 267, 344}, {285, 310, 410, 344}},
        {144, 53, {12, 0, 492, 360}, {23, 372, 321, 413}, {342, 372, 492, 413}},
        {192, 70, {16, 0, 656, 480}, {30, 496, 428, 550}, {456, 496, 656, 550}},
    };
    for (const auto& c : cases) {
        const PlayerLayout layout = ComputePlayerLayout(320, 240, c.dpi);
        EXPECT_EQ(layout.dpi, c.dpi);
        EXPECT_EQ(layout[kBottomBar].bottom - layout[kPicture].bottom, c.stripHeight) << c.dpi;
        EXPECT_EQ(layout[kPicture], c.picture) << c.dpi;
        EXPECT_EQ(layout[kSlider], c.slider) << c.dpi;
        EXPECT_EQ(layout[kTimeLabel], c.label) << c.dpi;
        EXPECT_EQ(layout.width, layout[kPicture].Width()) << c.dpi;
        EXPECT_EQ(layout.height, layout[kPicture].Height()) << c.dpi;
        const LayoutRect whole = {0, 0, layout[kBottomBar].right, layout[kBottomBar].bottom};
        for (int i = 0; i < kLayoutPieceCount; ++i) {
            const LayoutRect& r = layout.rects[i];
            EXPECT_TRUE(r.left >= whole.left && r.top >= whole.top && r.right <= whole.right &&
                        r.bottom <= whole.bottom)
                << c.dpi << " piece " << i << " outside the whole";
            EXPECT_GT(r.Width(), 0) << c.dpi << " piece " << i;
        }
        // The strip pieces sit side by side: left cap, slider (its right end piece tucked under
        // it by one scaled pixel), right cap, a gap of bar, the label.
        EXPECT_EQ(layout[kSliderLeftCap].right, layout[kSlider].left) << c.dpi;
        EXPECT_EQ(layout[kSliderRightCap].left, layout[kSlider].right - ScaleToDpi(1, c.dpi));
        EXPECT_EQ(layout[kTimeLabel].left - layout[kSliderRightCap].right, ScaleToDpi(8, c.dpi));
    }
    // A dpi the window cannot have counts as 96.
    EXPECT_EQ(ComputePlayerLayout(320, 240, 0)[kSlider], ComputePlayerLayout(320, 240)[kSlider]);
}

TEST(PlayerLayout, ScaleRoundsToTheNearestPixel) {
    const struct {
        int32_t length, dpi, scaled;
    } cases[] = {{27, 96, 27},  {27, 144, 41}, {8, 144, 12},
                 {13, 144, 20}, {1, 144, 2},   {14, 120, 18},
                 {-3, 144, -5}, {100, 0, 100}, {INT32_MAX, 192, INT32_MAX}};
    for (const auto& c : cases) {
        EXPECT_EQ(ScaleToDpi(c.length, c.dpi), c.scaled) << c.length << " at " << c.dpi;
    }
}

// A container that leaves the display scale to the control (a page zoomed in a container that
// is not per-monitor aware) shows the control's extent in more pixels: the scale is the pixels
// per inch of the rectangle it gives, on its smaller side.
TEST(PlayerLayout, TheContainersRectangleAgainstItsExtentGivesItsScale) {
    const struct {
        const char* behaviour;
        int32_t pixelsX, pixelsY, himetricX, himetricY, dpi;
    } cases[] = {
        {"a page at 100 % at 96 DPI", 336, 275, 8890, 7276, 96},
        {"zoomed to 125 %", 420, 344, 8890, 7276, 120},
        {"zoomed to 150 %, the height rounded up", 504, 413, 8890, 7276, 144},
        {"zoomed to 150 %, the height rounded down", 504, 412, 8890, 7276, 144},
        {"zoomed to 200 %", 672, 550, 8890, 7276, 192},
        {"a container at 144 DPI that converts at its own scale", 504, 413, 8890, 7285, 144},
        {"a rectangle wider than the zoom: the height's scale", 1000, 413, 8890, 7276, 144},
        {"shown smaller than its extent", 168, 138, 8890, 7276, 48},
        {"no extent set", 336, 275, 0, 0, 0},
        {"no rectangle", 0, 275, 8890, 7276, 0},
        {"negative sizes", -336, 275, 8890, -7276, 0},
        {"a tiny extent stays countable", INT32_MAX, INT32_MAX, 1, 1, INT32_MAX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DpiOfExtent(c.pixelsX, c.pixelsY, c.himetricX, c.himetricY), c.dpi)
            << c.behaviour;
    }
}

TEST(PlayerLayout, TheLargestScaleWithinABoundFitsTheWholeLayout) {
    const struct {
        const char* behaviour;
        int32_t width, height, boundWidth, boundHeight, dpi;
    } cases[] = {
        {"the design's own size", 320, 240, 336, 275, 96},
        {"the size at 144 DPI", 320, 240, 504, 413, 144},
        {"a pixel short of it", 320, 240, 503, 413, 143},
        {"a pixel short of the design", 320, 240, 335, 275, 95},
        {"a 1280 x 1024 monitor: the height bounds it", 320, 240, 1280, 1024, 357},
        {"nothing fits an empty bound", 320, 240, 0, 0, 0},
        {"any bound: the largest scale there is", 320, 240, INT32_MAX, INT32_MAX, 16 * 96},
    };
    for (const auto& c : cases) {
        const int32_t dpi = LargestDpiWithin(c.width, c.height, c.boundWidth, c.boundHeight);
        EXPECT_EQ(dpi, c.dpi) << c.behaviour;
        if (dpi > 0) {
            const PlayerLayout layout = ComputePlayerLayout(c.width, c.height, dpi);
            EXPECT_LE(layout[kBottomBar].right, c.boundWidth) << c.behaviour;
            EXPECT_LE(layout[kBottomBar].bottom, c.boundHeight) << c.behaviour;
        }
    }
}

TEST(PlayerLayout, ThePageScaleIsTheWindowsOrTheContainersLarger) {
    const struct {
        const char* behaviour;
        int32_t windowDpi, containerDpi, largest, dpi;
    } cases[] = {
        {"no container scale known: the window's", 96, 0, INT32_MAX, 96},
        {"a page zoomed to 150 %", 96, 144, INT32_MAX, 144},
        {"a per-monitor container at 144 DPI agrees with the window", 144, 144, INT32_MAX, 144},
        {"a page zoomed out: the window's, cut by the container", 96, 48, INT32_MAX, 96},
        {"a container behind the window's scale: the window's", 144, 96, INT32_MAX, 144},
        {"zoomed beyond the monitor: as large as fits it", 96, 1536, 357, 357},
        {"a monitor too small even for the window's scale: the window's", 96, 144, 50, 96},
        {"no window scale known: 96", 0, 0, INT32_MAX, 96},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChoosePageDpi(c.windowDpi, c.containerDpi, c.largest), c.dpi) << c.behaviour;
    }
}

} // namespace
} // namespace tolvane
