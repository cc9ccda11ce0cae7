// The widgets' bitmaps and the blank picture, as the resource script puts them in the module.
#include <gtest/gtest.h>

#include <windows.h>

#include "framework/Module.h"
#include "res/widgets_res.h"

namespace tolvane::test {
namespace {

// The field types match those of BITMAPINFOHEADER, so each expectation compares two values of one
// type.
struct BitmapCase {
    UINT id;
    LONG width;
    LONG height;
    WORD bits;
};

const BitmapCase kBitmaps[] = {
    {IDB_SLIDER_THUMB, 13, 24, 24},     {IDB_SLIDER_CHANNEL, 75, 27, 24},
    {IDB_SLIDER_LEFT_CAP, 8, 27, 24},   {IDB_SLIDER_RIGHT_CAP, 7, 27, 24},
    {IDB_TIME_BAR, 100, 27, 24},        {IDB_BOTTOM_BAR, 280, 23, 8},
    {IDB_BOTTOM_BORDER, 8, 8, 8},       {IDB_BOTTOM_LEFT_CORNER, 8, 8, 8},
    {IDB_BOTTOM_RIGHT_CORNER, 8, 8, 8}, {IDB_SIDE_BORDER, 8, 15, 8},
};

// Returns a pointer into the module's own resource data, so nothing is freed and it lasts as long
// as the module is loaded. A bitmap resource carries no BITMAPFILEHEADER, which is why the data
// can be read as an info header at once. When the resource is not found the result is null and
// *size keeps its old value.
const BITMAPINFOHEADER* ResourceHeader(const wchar_t* type, UINT id, DWORD* size) {
    HMODULE module = framework::GetResourceModule();
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (!found) {
        return nullptr;
    }
    *size = ::SizeofResource(module, found);
    return static_cast<const BITMAPINFOHEADER*>(::LockResource(::LoadResource(module, found)));
}

// The colour of pixel (x, y) of an 8-bit bitmap resource, read from its palette.
COLORREF PalettePixel(const BITMAPINFOHEADER* h, int x, int y) {
    const auto* palette =
        reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(h) + h->biSize);
    // A zero biClrUsed means the full palette of an 8-bit bitmap. The pixel rows begin right after
    // the last entry, so a wrong count would shift each pixel read.
    const DWORD colours = h->biClrUsed ? h->biClrUsed : 256;
    const BYTE* rows = reinterpret_cast<const BYTE*>(palette + colours);
    // Rows are padded to a multiple of four bytes: a width of 13 gives (13 + 3) & ~3 = 16.
    const LONG stride = (h->biWidth + 3) & ~3;
    // A positive biHeight stores the bottom row first: in a bitmap 15 high, y = 0 is stored row
    // 14.
    const BYTE index = rows[(h->biHeight - 1 - y) * stride + x];
    return RGB(palette[index].rgbRed, palette[index].rgbGreen, palette[index].rgbBlue);
}

TEST(WidgetResources, BitmapsHaveTheirSizesAndDepths) {
    for (const BitmapCase& c : kBitmaps) {
        DWORD size = 0;
        const BITMAPINFOHEADER* h =
            ResourceHeader(MAKEINTRESOURCEW(2) /* RT_BITMAP */, c.id, &size);
        // Stops the test here, before a null header is read below.
        ASSERT_NE(h, nullptr) << "bitmap " << c.id;
        EXPECT_EQ(h->biWidth, c.width) << "bitmap " << c.id;
        EXPECT_EQ(h->biHeight, c.height) << "bitmap " << c.id;
        EXPECT_EQ(h->biBitCount, c.bits) << "bitmap " << c.id;
        // The slider and the labels load them as the system does.
        HBITMAP loaded = ::LoadBitmapW(framework::GetResourceModule(), MAKEINTRESOURCEW(c.id));
        EXPECT_NE(loaded, nullptr) << "bitmap " << c.id;
        ::DeleteObject(loaded);
    }
}

TEST(WidgetResources, FramePiecesAreWhiteAndDarkGrey) {
    DWORD size = 0;
    const BITMAPINFOHEADER* bar = ResourceHeader(MAKEINTRESOURCEW(2), IDB_BOTTOM_BAR, &size);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(PalettePixel(bar, 0, 0), RGB(255, 255, 255));
    // The opposite corner: the last column and row of 280 by 23.
    EXPECT_EQ(PalettePixel(bar, 279, 22), RGB(255, 255, 255));
    const BITMAPINFOHEADER* side = ResourceHeader(MAKEINTRESOURCEW(2), IDB_SIDE_BORDER, &size);
    ASSERT_NE(side, nullptr);
    for (int y = 0; y < 15; ++y) {
        for (int x = 0; x < 8; ++x) {
            ASSERT_EQ(PalettePixel(side, x, y), RGB(64, 64, 64));
        }
    }
    const BITMAPINFOHEADER* border = ResourceHeader(MAKEINTRESOURCEW(2), IDB_BOTTOM_BORDER, &size);
    ASSERT_NE(border, nullptr);
    EXPECT_EQ(PalettePixel(border, 3, 0), RGB(64, 64, 64));
    // Row 7 is the bottom one of the eight. Only its red part is compared with the 64 of the top
    // row.
    const COLORREF lower = PalettePixel(border, 3, 7);
    EXPECT_LT(GetRValue(lower), 64) << "a darker lower edge";
}

TEST(WidgetResources, BlankPictureIsAnAllBlackBitmapFileOfTypeJpg) {
    HMODULE module = framework::GetResourceModule();
    // The type is a name, not a number, and the data is a whole bitmap file that keeps its file
    // header.
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(IDR_BLANK_PICTURE), L"JPG");
    ASSERT_NE(found, nullptr);
    const DWORD size = ::SizeofResource(module, found);
    const auto* bytes = static_cast<const BYTE*>(::LockResource(::LoadResource(module, found)));
    // The size has to be checked before the two headers are read through casts.
    ASSERT_GT(size, sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER));
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    const auto* file = reinterpret_cast<const BITMAPFILEHEADER*>(bytes);
    EXPECT_EQ(file->bfSize, size);
    // Past the file header the layout is that of a bitmap resource, so PalettePixel works on it
    // unchanged.
    const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(bytes + sizeof(BITMAPFILEHEADER));
    EXPECT_EQ(h->biWidth, 8);
    EXPECT_EQ(h->biHeight, 7);
    EXPECT_EQ(h->biBitCount, 8);
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 8; ++x) {
            ASSERT_EQ(PalettePixel(h, x, y), RGB(0, 0, 0));
        }
    }
}

} // namespace
} // namespace tolvane::test
