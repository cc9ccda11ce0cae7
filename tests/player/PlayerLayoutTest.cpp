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

} // namespace
} // namespace tolvane
