// The memory drawing surface over real GDI memory DCs under Wine.
#include <gtest/gtest.h>

#include "tests/widgets/TestWindow.h"
#include "widgets/MemDC.h"

namespace tolvane::test {
namespace {

// The three colours tell outcomes apart: kPattern is a target pixel nobody touched, kBackground
// one filled with the target's background colour, and kRed one the test drew itself.
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kPattern = RGB(10, 200, 30);
constexpr COLORREF kBackground = RGB(1, 2, 3);

// A 40 by 40 target DC over a DIB section, prefilled with kPattern.
class MemDCTest : public ::testing::Test {
protected:
    void SetUp() override {
        bitmap = MakeBitmap(40, 40, [](int, int) { return kPattern; });
        ASSERT_NE(bitmap, nullptr);
        ASSERT_TRUE(target.CreateCompatibleDC(nullptr));
        // The DC's first bitmap is kept so that TearDown can select it back: GDI does not delete a
        // bitmap that is still selected into a DC.
        previous = target.SelectObject(bitmap);
        ::SetBkColor(target.m_hDC, kBackground);
    }
    void TearDown() override {
        target.SelectObject(previous);
        ::DeleteObject(bitmap);
    }

    // GetPixel takes logical coordinates and gives CLR_INVALID outside the clip region, so a test
    // that changes the mapping mode or the clip puts it back before it calls this.
    COLORREF At(int x, int y) { return ::GetPixel(target.m_hDC, x, y); }

    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    CDC target;
};

TEST_F(MemDCTest, DrawingReachesTheTargetOnlyWhenTheSurfaceCloses) {
    const RECT rect = {5, 5, 25, 25};
    {
        // The copy is made when the surface is destroyed, so the inner block's end decides when
        // the target changes. Checks on the result must come after it.
        CMemDC surface(&target, &rect);
        surface.FillSolidRect({10, 10, 12, 12}, kRed);
        EXPECT_EQ(At(10, 10), kPattern) << "nothing reaches the target while drawing";
    }
    EXPECT_EQ(At(10, 10), kRed);
    // Right and bottom edges are exclusive: a fill of {10, 10, 12, 12} covers 10 and 11, so this
    // is its last pixel.
    EXPECT_EQ(At(11, 11), kRed);
}

TEST_F(MemDCTest, WithoutBackgroundCopyTheRectangleTakesTheTargetsBackgroundColour) {
    const RECT rect = {5, 5, 25, 25};
    { CMemDC surface(&target, &rect, false); }
    EXPECT_EQ(At(5, 5), kBackground);
    // With exclusive edges 24 is the last row and column of the rectangle, and 25 is the first one
    // outside.
    EXPECT_EQ(At(24, 24), kBackground);
    EXPECT_EQ(At(4, 4), kPattern) << "outside the rectangle";
    EXPECT_EQ(At(25, 25), kPattern);
}

TEST_F(MemDCTest, WithBackgroundCopyAnUntouchedSurfaceChangesNothing) {
    ::SetPixel(target.m_hDC, 7, 8, kRed);
    const RECT rect = {5, 5, 25, 25};
    { CMemDC surface(&target, &rect, true); }
    EXPECT_EQ(At(7, 8), kRed);
    EXPECT_EQ(At(20, 20), kPattern);
}

TEST_F(MemDCTest, WithoutRectangleTheSurfaceCoversTheClipBox) {
    ::IntersectClipRect(target.m_hDC, 10, 12, 30, 32);
    {
        CMemDC surface(&target);
        const RECT& r = surface.GetRect();
        EXPECT_EQ(r.left, 10);
        EXPECT_EQ(r.top, 12);
        EXPECT_EQ(r.right, 30);
        EXPECT_EQ(r.bottom, 32);
    }
    ::SelectClipRgn(target.m_hDC, nullptr);
    // The clip region has to be gone by now, since (9, 12) below lies outside it and could not be
    // read. The box 10..30 by 12..32 ends at pixel (29, 31).
    EXPECT_EQ(At(10, 12), kBackground);
    EXPECT_EQ(At(29, 31), kBackground);
    EXPECT_EQ(At(9, 12), kPattern);
}

TEST_F(MemDCTest, ScaledMappingSizesTheBitmapInDeviceUnits) {
    // Two device pixels per logical unit.
    ::SetMapMode(target.m_hDC, MM_ANISOTROPIC);
    ::SetWindowExtEx(target.m_hDC, 1, 1, nullptr);
    ::SetViewportExtEx(target.m_hDC, 2, 2, nullptr);
    const RECT rect = {5, 5, 15, 15}; // device 10..30
    {
        CMemDC surface(&target, &rect, true);
        // One logical unit at the rectangle's top-left: device pixels 10 and 11.
        surface.FillSolidRect({5, 5, 6, 6}, kRed);
        // Logical 14 to 15 is device 28 to 30, so pixels 28 and 29 turn red: the last two inside
        // the rectangle. Pixel 30 is just beyond it.
        surface.FillSolidRect({14, 14, 15, 15}, kRed);
    }
    ::SetMapMode(target.m_hDC, MM_TEXT);
    EXPECT_EQ(At(10, 10), kRed);
    EXPECT_EQ(At(11, 11), kRed);
    EXPECT_EQ(At(12, 12), kPattern);
    EXPECT_EQ(At(28, 28), kRed);
    EXPECT_EQ(At(29, 29), kRed);
    EXPECT_EQ(At(30, 30), kPattern);
}

TEST_F(MemDCTest, PrintingTargetIsDrawnDirectlyAndNotCopied) {
    // The flag alone makes this a printing target; beneath it is still the memory DC, so its
    // pixels can be read back.
    target.m_bPrinting = true;
    const RECT rect = {5, 5, 25, 25};
    {
        CMemDC surface(&target, &rect, true);
        EXPECT_EQ(surface.m_hDC, target.m_hDC);
        surface.FillSolidRect({10, 10, 12, 12}, kRed);
        EXPECT_EQ(At(10, 10), kRed) << "drawn straight into the target";
        ::SetPixel(target.m_hDC, 20, 20, kBackground);
    }
    // This pixel was set on the target after the surface was opened. A closing copy from a
    // separate bitmap would have put kPattern back over it.
    EXPECT_EQ(At(20, 20), kBackground) << "closing copied nothing over the target";
    EXPECT_NE(target.m_hDC, nullptr) << "the target's DC is left alone";
    EXPECT_EQ(::GetObjectType(target.m_hDC), static_cast<DWORD>(OBJ_MEMDC));
}

TEST_F(MemDCTest, APaintOfAWindowArrivesInOneCopy) {
    TestParentWindow& window = SharedParent();
    HDC dc = ::GetDC(window.m_hWnd);
    CDC windowDc;
    windowDc.m_hDC = windowDc.m_hAttribDC = dc;
    ::SetBkColor(dc, kBackground);
    {
        const RECT rect = {0, 0, 50, 50};
        CMemDC surface(&windowDc, &rect);
        surface.FillSolidRect({0, 0, 25, 50}, kRed);
    }
    // The handle came from GetDC and must go back through ReleaseDC, so windowDc gives it up first
    // and cannot dispose of it in its destructor.
    windowDc.Detach();
    ::ReleaseDC(window.m_hWnd, dc);
    HDC check = ::GetDC(window.m_hWnd);
    EXPECT_EQ(::GetPixel(check, 3, 3), kRed);
    EXPECT_EQ(::GetPixel(check, 40, 40), kBackground);
    ::ReleaseDC(window.m_hWnd, check);
}

} // namespace
} // namespace tolvane::test
