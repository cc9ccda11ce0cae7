// The zoom's arithmetic: the wheel's steps, zooming at the cursor, panning, and the part of the
// frame handed to the decoder, always inside the frame.
#include <gtest/gtest.h>

#include <cmath>

#include "player/ZoomView.h"

namespace tolvane {
namespace {

TEST(ZoomView, TheWheelStepsBySquareRootsOfTwoFromOneToEight) {
    const struct {
        const char* behaviour;
        double zoom;
        int32_t notches;
        double expected;
    } cases[] = {
        {"one notch in from 1", 1, 1, std::sqrt(2.0)},
        {"two notches in from 1", 1, 2, 2},
        {"in from 4", 4, 1, 4 * std::sqrt(2.0)},
        {"out from 2", 2, -1, std::sqrt(2.0)},
        {"never beyond 8", 4, 10, 8},
        {"never below 1", 2, -10, 1},
        {"from between two steps in lands on the next", 3, 1, 4},
        {"from between two steps out lands on the one below", 3, -1, 2 * std::sqrt(2.0)},
        {"no notches, no change", 3, 0, 3},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(ZoomStep(c.zoom, c.notches), c.expected, 1e-9) << c.behaviour;
    }
}

TEST(ZoomView, ZoomingAtThePointerKeepsThePointUnderIt) {
    ZoomView v;
    // At the picture's middle the centre stays the middle.
    ZoomView middle = ZoomAt(v, 4, 0.5, 0.5);
    EXPECT_DOUBLE_EQ(middle.zoom, 4);
    EXPECT_DOUBLE_EQ(middle.centerX, 0.5);
    EXPECT_DOUBLE_EQ(middle.centerY, 0.5);
    // At a point a quarter in, the frame's point at 0.25 stays under the pointer.
    ZoomView quarter = ZoomAt(v, 2, 0.25, 0.75);
    EXPECT_DOUBLE_EQ(quarter.centerX + (0.25 - 0.5) / quarter.zoom, 0.25);
    EXPECT_DOUBLE_EQ(quarter.centerY + (0.75 - 0.5) / quarter.zoom, 0.75);
    // Again at the same point from there: still that point.
    ZoomView again = ZoomAt(quarter, 4, 0.25, 0.75);
    EXPECT_NEAR(again.centerX + (0.25 - 0.5) / 4, 0.25, 1e-12);
    // At the corner the shown part stops at the frame's edge.
    ZoomView corner = ZoomAt(v, 8, 0, 0);
    EXPECT_DOUBLE_EQ(corner.centerX, 1.0 / 16);
    EXPECT_DOUBLE_EQ(corner.centerY, 1.0 / 16);
    // Back to 1 the whole frame shows, whatever the centre was.
    ZoomView whole = ZoomAt(corner, 1, 0.9, 0.9);
    EXPECT_DOUBLE_EQ(whole.centerX, 0.5);
    EXPECT_TRUE(RegionOf(whole).Whole());
}

TEST(ZoomView, PanningMovesTheShownPartAgainstTheDrag) {
    ZoomView v = ZoomAt(ZoomView(), 4, 0.5, 0.5);
    // A drag of half the picture to the right shows what lies an eighth of the frame to the left.
    ZoomView dragged = Pan(v, 0.5, 0);
    EXPECT_DOUBLE_EQ(dragged.centerX, 0.5 - 0.125);
    EXPECT_DOUBLE_EQ(dragged.centerY, 0.5);
    // Far beyond the edge it stops at the edge.
    ZoomView far = Pan(v, -100, 100);
    EXPECT_DOUBLE_EQ(far.centerX, 1 - 0.125);
    EXPECT_DOUBLE_EQ(far.centerY, 0.125);
    // At zoom 1 a drag moves nothing.
    EXPECT_DOUBLE_EQ(Pan(ZoomView(), 0.3, 0.3).centerX, 0.5);
}

TEST(ZoomView, ValuesFromAPageAreHeldInRange) {
    const struct {
        const char* behaviour;
        ZoomView in;
        ZoomView expected;
    } cases[] = {
        {"zoom below 1", {0.5, 0.5, 0.5}, {1, 0.5, 0.5}},
        {"zoom above 8", {20, 0.5, 0.5}, {8, 0.5, 0.5}},
        {"zoom not a number", {std::nan(""), 0.2, 0.2}, {1, 0.5, 0.5}},
        {"centre outside the frame", {2, -3, 7}, {2, 0.25, 0.75}},
        {"centre not a number", {2, std::nan(""), 0.3}, {2, 0.5, 0.3}},
    };
    for (const auto& c : cases) {
        const ZoomView out = ClampZoom(c.in);
        EXPECT_DOUBLE_EQ(out.zoom, c.expected.zoom) << c.behaviour;
        EXPECT_DOUBLE_EQ(out.centerX, c.expected.centerX) << c.behaviour;
        EXPECT_DOUBLE_EQ(out.centerY, c.expected.centerY) << c.behaviour;
    }
    const DecodeRegion r = RegionOf({4, 0.5, 0.5});
    EXPECT_DOUBLE_EQ(r.left, 0.375);
    EXPECT_DOUBLE_EQ(r.width, 0.25);
    EXPECT_FALSE(r.Whole());
}

} // namespace
} // namespace tolvane
