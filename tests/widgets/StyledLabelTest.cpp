// The styled label under Wine: layout of its text, its background bitmap, and dropped files,
// read back from the window's pixels.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "res/widgets_res.h"
#include "tests/widgets/TestWindow.h"
#include "widgets/StyledLabel.h"

namespace tolvane::test {
namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// The bounding box of the pixels of one colour in a width by height block; empty when none.
RECT InkBox(const std::vector<COLORREF>& pixels, int width, int height, COLORREF ink) {
    // The box starts inside out, so the first matching pixel sets all four sides. With no match
    // left stays above right, which the tests check before they use the box.
    RECT box = {width, height, -1, -1};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (pixels[y * width + x] == ink) {
                box.left = std::min<LONG>(box.left, x);
                box.top = std::min<LONG>(box.top, y);
                // Right and bottom are exclusive: one pixel at (3, 5) gives the box {3, 5, 4, 6}.
                box.right = std::max<LONG>(box.right, x + 1);
                box.bottom = std::max<LONG>(box.bottom, y + 1);
            }
        }
    }
    return box;
}

// googletest builds a new fixture for each test, so the label is new each time while the parent
// window is shared.
class StyledLabelTest : public ::testing::Test {
protected:
    // SharedParent does not report a failed creation; it shows here as a null window handle.
    void SetUp() override { ASSERT_NE(parent.m_hWnd, nullptr); }

    // A label at (10, 10) of the given size and style, black text in an 16-pixel Arial on a white
    // background bitmap, so that only the text is black.
    void MakeLabel(int width, int height, DWORD style) {
        RECT rect = {10, 10, 10 + width, 10 + height};
        ASSERT_TRUE(label.Create(L"", WS_CHILD | WS_VISIBLE | style, rect, &parent));
        // The label leaves out the last row and column of its bitmap when it draws. A label of 200
        // by 60 therefore gets 201 by 61, and the part used has exactly the label's size.
        label.SetLabelBitmap(MakeBitmap(width + 1, height + 1, [](int, int) { return kWhite; }));
        label.SetLabelTextColor(kBlack);
        label.SetLabelFont(L"Arial", 16, 400);
    }

    // Pending paints are carried out first. The result is row by row, so pixel (x, y) is at y *
    // width + x.
    std::vector<COLORREF> LabelPixels(int width, int height) {
        return PixelsOf(label.m_hWnd, width, height);
    }

    // Height of a line of the label's font, as the label measures it.
    LONG LineHeight() {
        HDC dc = ::GetDC(label.m_hWnd);
        LOGFONTW description = {};
        // Height, weight and face must be those that MakeLabel sets, or the cell positions
        // computed from this height do not fit the drawn text.
        description.lfHeight = 16;
        description.lfWeight = 400;
        lstrcpyW(description.lfFaceName, L"Arial");
        HFONT font = ::CreateFontIndirectW(&description);
        HGDIOBJ old = ::SelectObject(dc, font);
        TEXTMETRICW metrics = {};
        ::GetTextMetricsW(dc, &metrics);
        ::SelectObject(dc, old);
        ::DeleteObject(font);
        ::ReleaseDC(label.m_hWnd, dc);
        // The height of the whole character cell, ascent plus descent, not of the visible ink.
        return metrics.tmHeight;
    }

    // The initializer runs for each fixture, so the parent's recorded messages are cleared before
    // each test.
    TestParentWindow& parent = SharedParent();
    CxStatic label;
};

// Line breaking is measured with the real font on a real DC.
struct BreakCase {
    // Printed when the case fails, as the test's own name holds just a number.
    const char* behaviour;
    const wchar_t* text;
    // A width given as text keeps the cases independent of the pixel widths of the font in use.
    const wchar_t* widthOf; // the label is as wide as this text in the font
    // A space at which a line breaks is dropped, but one kept by a cut stays in the expected line,
    // as in "abc ".
    std::vector<std::wstring> lines;
};

// Needs no window or label: the breaking function takes a DC, a text and a width.
class LabelBreakTest : public ::testing::TestWithParam<BreakCase> {};

TEST_P(LabelBreakTest, BreaksAsTheLabelDraws) {
    const BreakCase& c = GetParam();
    HDC dc = ::CreateCompatibleDC(nullptr);
    LOGFONTW description = {};
    description.lfHeight = 16;
    lstrcpyW(description.lfFaceName, L"Arial");
    HFONT font = ::CreateFontIndirectW(&description);
    // The font must be selected before measuring, since both the width below and the line breaking
    // use the DC's current font.
    HGDIOBJ old = ::SelectObject(dc, font);
    SIZE size = {};
    ::GetTextExtentPoint32W(dc, c.widthOf, lstrlenW(c.widthOf), &size);
    // Text exactly as wide as the limit still fits, as the first case requires. For "one two
    // three" in the width of "one two thr", the fitting part ends inside a word, so the line goes
    // back to the space: "one two", then "three". In "abc de" the part that fits already ends in a
    // space, so it is cut there and keeps it.
    const std::vector<std::wstring> lines = BreakLabelText(dc, c.text, size.cx);
    ::SelectObject(dc, old);
    ::DeleteObject(font);
    ::DeleteDC(dc);
    EXPECT_EQ(lines, c.lines) << c.behaviour;
}

// The tests are named case0 to case9 by position, because googletest allows only letters, digits
// and underscores in such names and the descriptions contain spaces. A case inserted in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, LabelBreakTest,
    ::testing::Values(
        BreakCase{"text that fits is one line", L"one two", L"one two", {L"one two"}},
        BreakCase{"breaks after the last space that fits",
                  L"one two three",
                  L"one two thr",
                  {L"one two", L"three"}},
        BreakCase{"a word wider than the label is cut and continued",
                  L"abcdefghij",
                  L"abcde",
                  {L"abcde", L"fghij"}},
        BreakCase{"CR LF ends a line and is not drawn", L"AB\r\nCD", L"ABCDEFGH", {L"AB", L"CD"}},
        BreakCase{"LF CR ends a line too", L"AB\n\rCD", L"ABCDEFGH", {L"AB", L"CD"}},
        BreakCase{"CR LF at the start gives an empty line", L"\r\nAB", L"ABCDEFGH", {L"", L"AB"}},
        BreakCase{"a candidate ending in a space is cut where it stopped fitting",
                  L"abc de",
                  L"abc ",
                  {L"abc ", L"de"}},
        BreakCase{"a character wider than the label gets a line of its own",
                  L"WWi",
                  L"i",
                  {L"W", L"W", L"i"}},
        BreakCase{"nothing fits a zero width: one character a line", L"ab", L"", {L"a", L"b"}},
        BreakCase{"empty text gives no line", L"", L"abc", {}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The player's time label: 100 pixels wide, Arial of height 14. Its longest usual text fits on
// one line with Arial's widths (Liberation Sans stands in for Arial under Wine).
TEST(LabelBreak, TimeTextFitsTheTimeLabel) {
    HDC dc = ::CreateCompatibleDC(nullptr);
    LOGFONTW description = {};
    description.lfHeight = 14;
    description.lfWeight = 400;
    lstrcpyW(description.lfFaceName, L"Arial");
    HFONT font = ::CreateFontIndirectW(&description);
    HGDIOBJ old = ::SelectObject(dc, font);
    // These 17 characters hold no space, so if they were too wide they would be cut inside the
    // text and give a second line.
    const std::vector<std::wstring> lines = BreakLabelText(dc, L"00:59:59/23:59:59", 100);
    ::SelectObject(dc, old);
    ::DeleteObject(font);
    ::DeleteDC(dc);
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(StyledLabelTest, SingleLineIsCentredBothWays) {
    // SS_CENTER asks for horizontal centring, SS_CENTERIMAGE for vertical.
    MakeLabel(200, 60, SS_CENTER | SS_CENTERIMAGE);
    label.SetLabelText(L"Hello");
    // Only pure black counts as ink, so blended edge pixels of smoothed text are left out of the
    // box.
    const RECT ink = InkBox(LabelPixels(200, 60), 200, 60, kBlack);
    ASSERT_LT(ink.left, ink.right) << "no text drawn";
    const int inkCentreX = (ink.left + ink.right) / 2;
    // Half of 200, with some room because the blank space at the two ends of the text need not be
    // equal.
    EXPECT_NEAR(inkCentreX, 100, 3);
    // The line's cell is centred: its top is (60 - line height) / 2.
    const LONG cellTop = (60 - LineHeight()) / 2;
    // With a line height of 16 the cell runs from (60 - 16) / 2 = 22 to 38, and the ink has to
    // stay inside it.
    EXPECT_GE(ink.top, cellTop);
    EXPECT_LE(ink.bottom, cellTop + LineHeight());
    // The tolerance is wider here: "Hello" has tall letters but none below the baseline, so its
    // ink is not centred in the cell.
    EXPECT_NEAR((ink.top + ink.bottom) / 2, 30, 4);
}

TEST_F(StyledLabelTest, TheSameTextAgainIsNotDrawnAgain) {
    MakeLabel(200, 60, SS_CENTER | SS_CENTERIMAGE);
    label.SetLabelText(L"Hello");
    // The first paint must be over before the marker is set, or a late paint would wipe it out and
    // look like a second drawing.
    PumpMessages();
    ::UpdateWindow(label.m_hWnd);
    constexpr COLORREF kMarker = RGB(255, 0, 255);
    // The marker goes straight to the window, so a repaint of that spot replaces it. (2, 2) is far
    // from the centred text, where only background is drawn.
    MarkScreenPixel(label.m_hWnd, 2, 2, kMarker);
    label.SetLabelText(L"Hello");
    PumpMessages();
    // ScreenPixel neither paints nor pumps, so it shows what the second call left on screen.
    EXPECT_EQ(ScreenPixel(label.m_hWnd, 2, 2), kMarker) << "same text: nothing drawn";
    label.SetLabelText(L"World");
    PumpMessages();
    ::UpdateWindow(label.m_hWnd);
    EXPECT_EQ(ScreenPixel(label.m_hWnd, 2, 2), kWhite) << "new text: drawn whole";
    // The text must reach the window itself too, not just the drawing.
    wchar_t text[16] = {};
    ::GetWindowTextW(label.m_hWnd, text, 16);
    EXPECT_STREQ(text, L"World");
}

TEST_F(StyledLabelTest, WithoutCentringTextStartsTopLeft) {
    MakeLabel(200, 60, 0);
    label.SetLabelText(L"Hello");
    const RECT ink = InkBox(LabelPixels(200, 60), 200, 60, kBlack);
    ASSERT_LT(ink.left, ink.right);
    EXPECT_LE(ink.left, 2);
    // The first line's cell starts at the top edge, so no ink may lie below one line height.
    EXPECT_LE(ink.bottom, LineHeight());
}

TEST_F(StyledLabelTest, ThreeLinesInTwoOverflowEquallyAboveAndBelow) {
    // Room for two lines of up to 18 pixels, while the text has three.
    const int height = 2 * 18;
    MakeLabel(200, height, SS_CENTER | SS_CENTERIMAGE);
    const LONG line = LineHeight();
    // The geometry below needs a line of at most 19 pixels: 2 * 19 = 38 = height + 2. A taller
    // font ends the test here instead of giving misleading results.
    ASSERT_LE(2 * line, height + 2);
    label.SetLabelText(L"top\r\nmid\r\nend");
    const std::vector<COLORREF> pixels = LabelPixels(200, height);
    // The block starts (height - 3 lines) / 2 above the top, so the middle line's cell is centred.
    const LONG top = (height - 3 * line) / 2;
    // With a line of 16 pixels top is (36 - 48) / 2 = -6, so the middle cell runs from 10 to 26
    // and leaves 10 rows on either side.
    const LONG middleTop = top + line;
    bool inkInMiddleCell = false;
    bool inkAbove = false;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < 200; ++x) {
            if (pixels[y * 200 + x] != kBlack) {
                continue;
            }
            if (y >= middleTop && y < middleTop + line) {
                inkInMiddleCell = true;
            }
            // Ink above the middle cell can only come from the first line, whose top is cut off by
            // the window edge.
            if (y < middleTop) {
                inkAbove = true;
            }
        }
    }
    EXPECT_TRUE(inkInMiddleCell);
    EXPECT_TRUE(inkAbove) << "the first line's lower half shows above the middle line";
}

TEST_F(StyledLabelTest, BitmapIsStretchedWithoutItsLastRowAndColumn) {
    // A client area of 20 by 20, hence the 400 pixels counted below.
    RECT rect = {10, 10, 30, 30};
    ASSERT_TRUE(label.Create(L"", WS_CHILD | WS_VISIBLE, rect, &parent));
    label.SetLabelBitmap(
        MakeBitmap(10, 10, [](int x, int y) { return (x == 9 || y == 9) ? kBlue : kRed; }));
    const std::vector<COLORREF> pixels = LabelPixels(20, 20);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), kRed), 400);
}

// The label keeps its off-screen surface and its bitmap's DC from one paint to the next: a label
// that grew after a paint is painted whole, and a bitmap given after a paint is the one drawn.
TEST_F(StyledLabelTest, AfterAPaintAGrownLabelAndANewBitmapPaintWhole) {
    RECT rect = {10, 10, 30, 30};
    ASSERT_TRUE(label.Create(L"", WS_CHILD | WS_VISIBLE, rect, &parent));
    label.SetLabelBitmap(MakeBitmap(10, 10, [](int, int) { return kRed; }));
    const std::vector<COLORREF> first = LabelPixels(20, 20);
    ASSERT_EQ(std::count(first.begin(), first.end(), kRed), 400);

    ::SetWindowPos(label.m_hWnd, nullptr, 10, 10, 80, 50, SWP_NOZORDER | SWP_NOACTIVATE);
    // The size is now 80 by 50 against 20 by 20 before, so a surface kept at the old size could
    // not fill the 4000 pixels.
    const std::vector<COLORREF> grown = LabelPixels(80, 50);
    EXPECT_EQ(std::count(grown.begin(), grown.end(), kRed), 80 * 50) << "grown: painted whole";

    label.SetLabelBitmap(MakeBitmap(10, 10, [](int, int) { return kGreen; }));
    const std::vector<COLORREF> replaced = LabelPixels(80, 50);
    EXPECT_EQ(std::count(replaced.begin(), replaced.end(), kGreen), 80 * 50)
        << "the new bitmap, not the one drawn before";
}

TEST_F(StyledLabelTest, WithoutBitmapTheBackgroundIsButtonFace) {
    RECT rect = {10, 10, 30, 30};
    ASSERT_TRUE(label.Create(L"", WS_CHILD | WS_VISIBLE, rect, &parent));
    const std::vector<COLORREF> pixels = LabelPixels(20, 20);
    // The colour is asked from the system at run time, as it depends on the user's settings.
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), ::GetSysColor(COLOR_BTNFACE)), 400);
}

TEST_F(StyledLabelTest, LoadsItsBitmapFromTheModule) {
    // 16 by 30, twice the size of the 8 by 15 bitmap. That bitmap is of one colour, so stretching
    // cannot change the pixels counted.
    RECT rect = {10, 10, 26, 40};
    ASSERT_TRUE(label.Create(L"", WS_CHILD | WS_VISIBLE, rect, &parent));
    label.LoadLabelBitmap(IDB_SIDE_BORDER);
    const std::vector<COLORREF> pixels = LabelPixels(16, 30);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), RGB(64, 64, 64)), 16 * 30);
    // A missing resource leaves the label as it was.
    label.LoadLabelBitmap(4321);
    const std::vector<COLORREF> again = LabelPixels(16, 30);
    EXPECT_EQ(std::count(again.begin(), again.end(), RGB(64, 64, 64)), 16 * 30);
}

TEST_F(StyledLabelTest, WindowTextAndStyleAreTakenOver) {
    RECT rect = {10, 10, 110, 40};
    ASSERT_TRUE(label.Create(L"first", WS_CHILD | WS_VISIBLE | SS_CENTER, rect, &parent));
    EXPECT_EQ(label.GetLabelText(), L"first");
    // The low five bits hold the type of a static control. SS_CENTER and SS_OWNERDRAW are both
    // values of that field, so the window cannot keep the two at once and the label's type takes
    // the place of the one given.
    EXPECT_EQ(label.GetStyle() & 0x1F, static_cast<DWORD>(SS_OWNERDRAW));
    ::SetWindowTextW(label.m_hWnd, L"second");
    // The text was set past the label's own methods, so GetLabelText has to follow the window's
    // text.
    EXPECT_EQ(label.GetLabelText(), L"second");
}

TEST_F(StyledLabelTest, FontComesFromSetLabelFontOrWmSetFont) {
    MakeLabel(300, 60, 0);
    // The H reaches up and the y goes below the baseline, so the ink height grows with the font.
    label.SetLabelText(L"Hy");
    // Each call paints anew and measures, so it reflects the font set just before it.
    auto inkHeight = [&] {
        const RECT ink = InkBox(LabelPixels(300, 60), 300, 60, kBlack);
        return ink.bottom - ink.top;
    };
    label.SetLabelFont(L"Arial", 12, 400);
    const LONG small = inkHeight();
    label.SetLabelFont(L"Arial", 40, 400);
    const LONG large = inkHeight();
    // The two fonts are 28 pixels apart in nominal height; the margin of 10 leaves room for how
    // the face fills its cell.
    EXPECT_GT(large, small + 10);

    LOGFONTW description = {};
    description.lfHeight = 12;
    lstrcpyW(description.lfFaceName, L"Arial");
    HFONT font = ::CreateFontIndirectW(&description);
    // SendMessage returns after the label has handled the message, so the font can be measured at
    // once.
    label.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    EXPECT_EQ(inkHeight(), small) << "WM_SETFONT replaces the label's font";
    ::DeleteObject(font); // the label made its own copy

    // A face name longer than a LOGFONT holds is cut, not overrun.
    label.SetLabelFont(L"A face name that is much longer than thirty-one characters", 40, 400);
    // Which face replaces the unknown name is up to the system, so only the size is checked.
    EXPECT_GT(inkHeight(), small + 10);
}

// Writes a 4 by 4 24-bit bitmap file of one colour.
bool WriteBitmapFile(const std::wstring& path, COLORREF colour) {
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (!f) {
        return false;
    }
    // Four pixels of three bytes make 12, already a multiple of four. Another width could need
    // padding at the end of each row, which the loop below does not write.
    const int width = 4, height = 4, stride = 12;
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    // The letters BM, stored low byte first.
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info);
    // 14 + 40 bytes of headers and 12 * 4 of pixels give 102.
    file.bfSize = file.bfOffBits + stride * height;
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    fwrite(&file, sizeof(file), 1, f);
    fwrite(&info, sizeof(info), 1, f);
    for (int i = 0; i < width * height; ++i) {
        // A 24-bit bitmap stores blue first, then green and red.
        const unsigned char bgr[3] = {GetBValue(colour), GetGValue(colour), GetRValue(colour)};
        fwrite(bgr, 3, 1, f);
    }
    fclose(f);
    return true;
}

// A drop handle as the shell makes one: DROPFILES followed by the names, double-terminated.
HDROP MakeDrop(const std::vector<std::wstring>& names) {
    // The one extra character ends the whole list. A single name of three letters needs 1 + 3 + 1
    // = 5.
    size_t chars = 1;
    for (const auto& n : names) {
        chars += n.size() + 1;
    }
    // The zeroed memory supplies the terminators, since the loop below copies only the letters.
    // The factor 2 is the size of a wide character.
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + chars * 2);
    auto* drop = static_cast<DROPFILES*>(::GlobalLock(block));
    // The offset of the first name from the start of the block.
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    auto* out = reinterpret_cast<wchar_t*>(drop + 1);
    for (const auto& n : names) {
        std::copy(n.begin(), n.end(), out);
        // Steps over the name and the zero after it.
        out += n.size() + 1;
    }
    ::GlobalUnlock(block);
    // The tests pass the handle on with WM_DROPFILES and do not free it afterwards.
    return static_cast<HDROP>(block);
}

TEST_F(StyledLabelTest, DroppedBitmapFileReplacesTheBackgroundOnlyWhenAlone) {
    wchar_t dir[MAX_PATH];
    ASSERT_GT(::GetTempPathW(MAX_PATH, dir), 0u);
    const std::wstring green = std::wstring(dir) + L"tolvane-label-green.BMP";
    const std::wstring blue = std::wstring(dir) + L"tolvane-label-blue.bmp";
    // Has .bmp inside its name but not at its end. The content is a valid bitmap, so only the name
    // can be the reason to refuse it.
    const std::wstring notBitmap = std::wstring(dir) + L"tolvane-label-blue.bmp.txt";
    ASSERT_TRUE(WriteBitmapFile(green, kGreen));
    ASSERT_TRUE(WriteBitmapFile(blue, kBlue));
    ASSERT_TRUE(WriteBitmapFile(notBitmap, kBlue));

    RECT rect = {10, 10, 30, 30};
    ASSERT_TRUE(label.Create(L"", WS_CHILD | WS_VISIBLE, rect, &parent));
    // Create was given no extended style, so the label must have turned on file dropping itself.
    EXPECT_TRUE(::GetWindowLongW(label.m_hWnd, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    auto count = [&](COLORREF c) {
        const std::vector<COLORREF> pixels = LabelPixels(20, 20);
        return std::count(pixels.begin(), pixels.end(), c);
    };

    label.SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({green})));
    EXPECT_EQ(count(kGreen), 400) << "a single .BMP file, any case";

    // Blue comes first, so a label that simply took the first file would no longer be green.
    label.SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({blue, green})));
    EXPECT_EQ(count(kGreen), 400) << "two files change nothing";

    label.SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({notBitmap})));
    EXPECT_EQ(count(kGreen), 400) << "a name not ending in .bmp changes nothing";

    // Shows that the label still accepts a drop after the two it ignored.
    label.SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({blue})));
    EXPECT_EQ(count(kBlue), 400);

    ::DeleteFileW(green.c_str());
    ::DeleteFileW(blue.c_str());
    ::DeleteFileW(notBitmap.c_str());
}

} // namespace
} // namespace tolvane::test
