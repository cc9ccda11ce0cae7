// The picture view under Wine with the system's OLE picture decoder: what reaches the window's
// pixels for JPEG, bitmap and GIF data, and how the GIF animation runs and stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "framework/Module.h"
#include "tests/widgets/GifBuilder.h"
#include "tests/widgets/TestWindow.h"
#include "playback/FrameBitmap.h"
#include "imaging/JpegDecoder.h"
#include "widgets/PictureView.h"

namespace tolvane::test {
namespace {

// GIF colour table entries are RGB; COLORREF is BGR.
const std::vector<uint32_t> kColours = {0xFF0000, 0x0000FF, 0x00FF00, 0xFFFFFF};
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kGreen = RGB(0, 255, 0);
enum { kRedIndex = 0, kBlueIndex = 1, kGreenIndex = 2 };

// A movable global block holding bytes, as the stream worker hands frames over.
struct Block {
    explicit Block(const void* bytes, size_t size) {
        handle = ::GlobalAlloc(GMEM_MOVEABLE, size ? size : 1);
        std::memcpy(::GlobalLock(handle), bytes, size);
        ::GlobalUnlock(handle);
        length = static_cast<uint32_t>(size);
    }
    explicit Block(const Bytes& bytes) : Block(bytes.data(), bytes.size()) {}
    ~Block() { ::GlobalFree(handle); }
    HGLOBAL handle;
    uint32_t length;
};

Block JpegFrame() {
    HMODULE module = framework::GetResourceModule();
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1001), MAKEINTRESOURCEW(10));
    return Block(::LockResource(::LoadResource(module, found)), ::SizeofResource(module, found));
}

bool Near(COLORREF a, COLORREF b, int tolerance = 40) {
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance &&
           std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

class PictureViewTest : public ::testing::Test {
protected:
    void SetUp() override { ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

    void MakeView(int width, int height) {
        RECT rect = {8, 0, 8 + width, height};
        ASSERT_TRUE(view.Create(L"", WS_CHILD | WS_VISIBLE | SS_SIMPLE, rect, &parent));
        view.SetDisplaySize(width, height);
    }

    COLORREF At(int x, int y) { return PixelAt(view.m_hWnd, x, y); }

    // Waits up to timeoutMs, pumping messages, until pixel (x, y) of the view has colour c.
    bool WaitFor(int x, int y, COLORREF c, DWORD timeoutMs = 3000) {
        const DWORD start = ::GetTickCount();
        while (::GetTickCount() - start < timeoutMs) {
            if (At(x, y) == c) {
                return true;
            }
            ::Sleep(5);
        }
        return false;
    }

    SIZE WindowSize() {
        RECT r;
        ::GetWindowRect(view.m_hWnd, &r);
        return {r.right - r.left, r.bottom - r.top};
    }

    TestParentWindow& parent = SharedParent();
    CPictureEx view;
};

TEST_F(PictureViewTest, JpegFillsTheViewShrunkBothWays) {
    MakeView(320, 240);
    Block frame = JpegFrame();
    ASSERT_TRUE(view.LoadFromBlock(frame.handle, frame.length));
    ASSERT_TRUE(view.Present());
    EXPECT_FALSE(view.IsAnimating());
    const struct {
        int x, y;
        COLORREF colour;
    } probes[] = {{1, 1, kRed},
                  {318, 1, kGreen},
                  {1, 238, kBlue},
                  {318, 238, RGB(255, 255, 255)},
                  {160, 120, RGB(0, 0, 0)},
                  {115, 75, kRed},
                  {125, 85, RGB(0, 0, 0)},
                  {195, 155, RGB(0, 0, 0)},
                  {205, 165, RGB(255, 255, 255)}};
    for (const auto& p : probes) {
        EXPECT_TRUE(Near(At(p.x, p.y), p.colour))
            << "at " << p.x << "," << p.y << ": " << std::hex << At(p.x, p.y);
    }
    EXPECT_EQ(WindowSize().cx, 320);
    EXPECT_EQ(WindowSize().cy, 240);
}

// A frame decoded by the stream worker at the display size (libjpeg-turbo into a DIB section)
// shows what the system decoder shows for the same bytes in the same rectangle, within the
// scaling filters' difference; and the surface stays from one such frame to the next.
TEST_F(PictureViewTest, DecodedFrameShowsWhatTheSystemDecoderShows) {
    MakeView(320, 240);
    Block frame = JpegFrame();
    ASSERT_TRUE(view.LoadFromBlock(frame.handle, frame.length));
    ASSERT_TRUE(view.Present());
    const std::vector<COLORREF> old = PixelsOf(view.m_hWnd, 320, 240);

    JpegDecoder decoder;
    auto decode = [&]() {
        uint8_t* pixels = nullptr;
        FrameBitmap bitmap = AllocFrameBitmap(320, 240, &pixels);
        const auto* bytes = static_cast<const uint8_t*>(::GlobalLock(frame.handle));
        const bool decoded =
            bitmap && decoder.Decode(bytes, frame.length, 320, 240, pixels, 320 * 4);
        ::GlobalUnlock(frame.handle);
        EXPECT_TRUE(decoded);
        return static_cast<HBITMAP>(bitmap);
    };
    HBITMAP first = decode();
    ASSERT_TRUE(view.ShowDecodedFrame(first, 320, 240));
    // Copied to the screen at once, with no paint message.
    EXPECT_FALSE(AwaitsPaint(view.m_hWnd));
    EXPECT_TRUE(Near(ScreenPixel(view.m_hWnd, 1, 1), kRed));
    ::UpdateWindow(view.m_hWnd);
    const std::vector<COLORREF> shown = PixelsOf(view.m_hWnd, 320, 240);
    ASSERT_EQ(shown.size(), old.size());
    double sum = 0;
    size_t distant = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        const int d = std::abs(GetRValue(shown[i]) - GetRValue(old[i])) +
                      std::abs(GetGValue(shown[i]) - GetGValue(old[i])) +
                      std::abs(GetBValue(shown[i]) - GetBValue(old[i]));
        sum += d;
        distant += d > 3 * 48 ? 1 : 0;
    }
    EXPECT_LE(sum / (shown.size() * 3.0), 6.0);
    // Only along the quarters' edges may the filters disagree much.
    EXPECT_LE(distant, shown.size() / 50);
    EXPECT_TRUE(Near(At(1, 1), kRed));
    EXPECT_TRUE(Near(At(160, 120), RGB(0, 0, 0)));

    // The next frame of the same size takes the same surface: the window is not resized again.
    ::SetWindowPos(view.m_hWnd, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
    ASSERT_TRUE(view.ShowDecodedFrame(decode(), 320, 240));
    EXPECT_EQ(WindowSize().cx, 300);
    // A bitmap of another size is refused and stays the caller's.
    uint8_t* pixels = nullptr;
    FrameBitmap other = AllocFrameBitmap(160, 120, &pixels);
    EXPECT_FALSE(view.ShowDecodedFrame(static_cast<HBITMAP>(other), 160, 120));
    BITMAP description = {};
    EXPECT_NE(::GetObjectW(static_cast<HBITMAP>(other), sizeof description, &description), 0);
    FreeFrameBitmap(other);
    // The first frame's bitmap went with the second.
    EXPECT_EQ(::GetObjectW(first, sizeof description, &description), 0);
}

TEST_F(PictureViewTest, DisplaySizeZeroTakesThePicturesSize) {
    MakeView(50, 50);
    view.SetDisplaySize(0, 0);
    Block frame = JpegFrame();
    ASSERT_TRUE(view.LoadFromBlock(frame.handle, frame.length));
    // The picture's HIMETRIC size at the screen's pixels per inch, rounded by MulDiv.
    IStream* stream = nullptr;
    ASSERT_EQ(::CreateStreamOnHGlobal(frame.handle, FALSE, &stream), S_OK);
    IPicture* picture = nullptr;
    ASSERT_EQ(::OleLoadPicture(stream, frame.length, FALSE, IID_IPicture,
                               reinterpret_cast<void**>(&picture)),
              S_OK);
    stream->Release();
    OLE_XSIZE_HIMETRIC w = 0;
    OLE_YSIZE_HIMETRIC h = 0;
    picture->get_Width(&w);
    picture->get_Height(&h);
    picture->Release();
    HDC dc = ::GetDC(view.m_hWnd);
    const int expectedWidth = ::MulDiv(w, ::GetDeviceCaps(dc, LOGPIXELSX), 2540);
    const int expectedHeight = ::MulDiv(h, ::GetDeviceCaps(dc, LOGPIXELSY), 2540);
    ::ReleaseDC(view.m_hWnd, dc);
    EXPECT_EQ(view.GetDisplayWidth(), expectedWidth);
    EXPECT_EQ(view.GetDisplayHeight(), expectedHeight);
    EXPECT_EQ(WindowSize().cx, expectedWidth) << "the window takes the display size";
    EXPECT_EQ(WindowSize().cy, expectedHeight);
    EXPECT_GT(expectedWidth, 50);
    // The size stays for the next load.
    ASSERT_TRUE(view.LoadBlankPicture());
    EXPECT_EQ(view.GetDisplayWidth(), expectedWidth);
}

TEST_F(PictureViewTest, BlankPictureTurnsTheViewBlack) {
    MakeView(320, 240);
    Block frame = JpegFrame();
    ASSERT_TRUE(view.LoadFromBlock(frame.handle, frame.length));
    ASSERT_TRUE(view.Present());
    ASSERT_TRUE(view.LoadBlankPicture());
    ASSERT_TRUE(view.Present());
    const std::vector<COLORREF> pixels = PixelsOf(view.m_hWnd, 320, 240);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), RGB(0, 0, 0)), 320 * 240);
}

// The time drawn over the picture's corner: a 20th of the picture's height, its smallest and
// largest size (12 and 32 pixels at 96 DPI) scaled with the display, so that a small picture on
// a 192-DPI screen is labelled in 24-pixel text, not in the 12 pixels of the 96-DPI design.
TEST_F(PictureViewTest, OverlayTextGrowsWithTheDisplayScale) {
    const struct {
        const char* behaviour;
        int height;
        int dpi;
        int font; // pixels from the top of the highest letter to the foot of the lowest
    } cases[] = {
        {"a small picture: the smallest font", 200, 96, 12},
        {"the smallest font at 144 DPI", 200, 144, 18},
        {"the smallest font at 192 DPI", 200, 192, 24},
        {"a 20th of a taller picture, whatever the scale", 480, 192, 24},
        {"a 20th of a taller picture at 96 DPI", 480, 96, 24},
    };
    for (const auto& c : cases) {
        CPictureEx overlaid;
        RECT rect = {8, 0, 8 + 320, c.height};
        ASSERT_TRUE(overlaid.Create(L"", WS_CHILD | WS_VISIBLE | SS_SIMPLE, rect, &parent));
        overlaid.SetDisplaySize(320, c.height);
        ASSERT_TRUE(overlaid.LoadBlankPicture()); // black, as the overlay's box is
        ASSERT_TRUE(overlaid.Present());
        overlaid.SetDpi(c.dpi);
        overlaid.SetOverlayText(L"00:00:00.0");
        const std::vector<COLORREF> pixels = PixelsOf(overlaid.m_hWnd, 320, c.height);
        int top = -1, bottom = -1;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < 320; ++x) {
                if (GetGValue(pixels[static_cast<size_t>(y) * 320 + x]) > 128) {
                    top = top < 0 ? y : top;
                    bottom = y;
                    break;
                }
            }
        }
        ASSERT_GE(top, 0) << c.behaviour << ": no text drawn";
        // Digits stand about three quarters of the font's height.
        const int digits = bottom - top + 1;
        EXPECT_GE(digits, c.font * 6 / 10) << c.behaviour;
        EXPECT_LE(digits, c.font * 9 / 10) << c.behaviour;
    }
}

// The test frame with its frame header claiming another size; the scan data stays that of a
// 640 by 480 picture, as in a decompression bomb.
Bytes JpegClaiming(uint16_t width, uint16_t height) {
    Block frame = JpegFrame();
    const auto* bytes = static_cast<const uint8_t*>(::GlobalLock(frame.handle));
    Bytes data(bytes, bytes + frame.length);
    ::GlobalUnlock(frame.handle);
    for (size_t i = 2; i + 9 < data.size(); ++i) {
        if (data[i] == 0xFF && data[i + 1] == 0xC0) {
            data[i + 5] = static_cast<uint8_t>(height >> 8);
            data[i + 6] = static_cast<uint8_t>(height);
            data[i + 7] = static_cast<uint8_t>(width >> 8);
            data[i + 8] = static_cast<uint8_t>(width);
            return data;
        }
    }
    ADD_FAILURE() << "the test frame has no baseline frame header";
    return data;
}

TEST_F(PictureViewTest, OversizedPicturesReachNoDecoder) {
    MakeView(64, 48);
    GifBuilder hugeScreen(30000, 30000, kColours);
    hugeScreen.Image(0, 0, 4, 4, kRedIndex).Trailer();
    GifBuilder hugeScreenFrames(30000, 30000, kColours);
    hugeScreenFrames.Control(0, 10)
        .Image(0, 0, 4, 4, kRedIndex)
        .Control(0, 10)
        .Image(0, 0, 4, 4, kBlueIndex)
        .Trailer();
    const struct {
        const char* behaviour;
        Bytes data;
    } refused[] = {
        {"JPEG claiming 10000 by 10000", JpegClaiming(10000, 10000)},
        {"JPEG claiming 30000 by 30000", JpegClaiming(30000, 30000)},
        {"JPEG claiming 16385 by 2", JpegClaiming(16385, 2)},
        {"one-frame GIF on a screen of 30000 by 30000", hugeScreen.data},
        {"two-frame GIF on a screen of 30000 by 30000", hugeScreenFrames.data},
    };
    const DWORD start = ::GetTickCount();
    for (const auto& c : refused) {
        Block block(c.data);
        EXPECT_FALSE(view.LoadFromBlock(block.handle, block.length)) << c.behaviour;
        EXPECT_FALSE(view.HasPicture()) << c.behaviour;
        EXPECT_EQ(view.GetFrameCount(), 0u) << c.behaviour;
    }
    // Decoding even one of them takes the decoder tens of seconds; refusing all takes nothing.
    EXPECT_LT(::GetTickCount() - start, 5000u);
    // The same frame at its own size still decodes.
    Block good(JpegClaiming(640, 480));
    EXPECT_TRUE(view.LoadFromBlock(good.handle, good.length));
}

TEST_F(PictureViewTest, AnOversizedGifFrameIsLeftOutAndTheOthersPlay) {
    MakeView(40, 30);
    GifBuilder gif(40, 30, kColours);
    gif.Control(0, 10)
        .Image(0, 0, 40, 30, kRedIndex)
        .Control(0, 10)
        .Raw({0x2C, 0, 0, 0, 0, 0x20, 0x4E, 2, 0, 0, 2, 1, 0, 0}) // 20000 by 2
        .Control(0, 10)
        .Image(0, 0, 40, 30, kBlueIndex)
        .Trailer();
    Block block(gif.data);
    ASSERT_TRUE(view.LoadFromBlock(block.handle, block.length));
    EXPECT_EQ(view.GetFrameCount(), 2u);
}

TEST_F(PictureViewTest, FailedLoadAfterAGoodOneLeavesTheViewEmpty) {
    MakeView(64, 48);
    Block frame = JpegFrame();
    ASSERT_TRUE(view.LoadFromBlock(frame.handle, frame.length));
    ASSERT_TRUE(view.Present());
    const char garbage[] = "this is not a picture at all";
    Block bad(garbage, sizeof garbage);
    EXPECT_FALSE(view.LoadFromBlock(bad.handle, bad.length));
    EXPECT_FALSE(view.IsSurfaceReady());
    EXPECT_FALSE(view.HasPicture());
    EXPECT_FALSE(view.Present());
    EXPECT_EQ(view.GetDisplayWidth(), 64) << "the display size is kept";
    // A null block and an empty one fail the same way.
    EXPECT_FALSE(view.LoadFromBlock(nullptr, 10));
    Block empty("", 0);
    EXPECT_FALSE(view.LoadFromBlock(empty.handle, 0));
}

// A GIF of one frame is decoded off the window's thread too, and drawn once over the whole view.
TEST_F(PictureViewTest, OneFrameGifIsDrawnOnceByItsThread) {
    MakeView(40, 30);
    GifBuilder gif(40, 30, kColours);
    gif.Loop().Control(0, 20).Image(2, 3, 36, 24, kGreenIndex).Trailer();
    Block block(gif.data);
    ASSERT_TRUE(view.LoadFromBlock(block.handle, block.length));
    EXPECT_EQ(view.GetFrameCount(), 1u);
    EXPECT_FALSE(view.HasPicture()) << "this thread decoded it";
    EXPECT_FALSE(view.Present());
    ASSERT_TRUE(WaitFor(20, 15, kGreen));
    EXPECT_EQ(At(0, 0), kGreen) << "drawn from the view's corner, stretched to the view";
    EXPECT_EQ(At(39, 29), kGreen);
    for (int i = 0; i < 10; ++i) {
        ::Sleep(30);
        ASSERT_EQ(At(20, 15), kGreen) << "a still picture stays";
    }
}

// Shrunk by dropping rows and columns, as the surface shrinks every picture: a frame of red and
// green columns shows red and green, never the black of the two ANDed.
TEST_F(PictureViewTest, ShrunkGifFrameKeepsItsColours) {
    MakeView(40, 30);
    Bytes columns;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 80; ++x) {
            columns.push_back(x % 2 == 0 ? kRedIndex : kGreenIndex);
        }
    }
    GifBuilder gif(80, 60, kColours);
    gif.PixelImage(0, 0, 80, 60, columns).Trailer();
    Block block(gif.data);
    ASSERT_TRUE(view.LoadFromBlock(block.handle, block.length));
    view.Present();
    auto redOrGreen = [](COLORREF c) { return c == kRed || c == kGreen; };
    const DWORD start = ::GetTickCount();
    while (!redOrGreen(At(20, 15)) && ::GetTickCount() - start < 3000) {
        ::Sleep(5);
    }
    for (int y = 0; y < 30; y += 7) {
        for (int x = 0; x < 40; x += 3) {
            const COLORREF c = At(x, y);
            EXPECT_TRUE(redOrGreen(c)) << "at " << x << "," << y << ": " << std::hex << c;
        }
    }
}

TEST_F(PictureViewTest, GifScreenSizeServesAsDisplaySize) {
    MakeView(10, 10);
    view.SetDisplaySize(0, 0);
    GifBuilder gif(24, 18, kColours);
    gif.Image(0, 0, 24, 18, kBlueIndex).Trailer();
    Block block(gif.data);
    ASSERT_TRUE(view.LoadFromBlock(block.handle, block.length));
    EXPECT_EQ(view.GetDisplayWidth(), 24);
    EXPECT_EQ(view.GetDisplayHeight(), 18);
}

TEST_F(PictureViewTest, OnlyGif87aAndGif89aTakeTheGifPath) {
    MakeView(40, 30);
    for (const char* version : {"GIF89a", "GIF87a", "GIF88a"}) {
        GifBuilder gif(40, 30, kColours, version);
        gif.Control(1, 10)
            .Image(0, 0, 40, 30, kRedIndex)
            .Control(1, 10)
            .Image(0, 0, 40, 30, kBlueIndex)
            .Trailer();
        Block block(gif.data);
        const bool loaded = view.LoadFromBlock(block.handle, block.length);
        if (std::strcmp(version, "GIF88a") == 0) {
            // Handed to the decoder whole: whatever it makes of it is a still picture.
            EXPECT_EQ(view.GetFrameCount(), 0u) << version;
            EXPECT_TRUE(loaded) << version << ": the decoder reads it as a still picture";
            EXPECT_TRUE(view.HasPicture()) << version;
        } else {
            ASSERT_TRUE(loaded) << version;
            EXPECT_EQ(view.GetFrameCount(), 2u) << version;
            EXPECT_FALSE(view.HasPicture()) << version;
        }
    }
}

TEST_F(PictureViewTest, GifWithoutFramesDoesNotLoad) {
    MakeView(40, 30);
    GifBuilder noFrame(40, 30, kColours);
    noFrame.Control(0, 10).Trailer();
    Block block(noFrame.data);
    EXPECT_FALSE(view.LoadFromBlock(block.handle, block.length));
    const Bytes shortGif = {'G', 'I', 'F', '8', '9', 'a', 1, 0};
    Block tooShort(shortGif);
    EXPECT_FALSE(view.LoadFromBlock(tooShort.handle, tooShort.length));
}

TEST_F(PictureViewTest, TwoFramesAnimateAt100And500Milliseconds) {
    MakeView(40, 30);
    GifBuilder gif(40, 30, kColours);
    gif.Loop()
        .Control(0, 0)
        .Image(0, 0, 40, 30, kRedIndex)
        .Control(0, 50)
        .Image(0, 0, 40, 30, kBlueIndex)
        .Trailer();
    Block block(gif.data);
    ASSERT_TRUE(view.LoadFromBlock(block.handle, block.length));
    EXPECT_EQ(view.GetFrameCount(), 2u);
    EXPECT_FALSE(view.Present()) << "an animation is started, not presented";
    EXPECT_TRUE(view.IsAnimating());

    // Record how long each colour stays on screen over about three loops.
    std::vector<std::pair<COLORREF, DWORD>> runs; // colour, milliseconds shown
    COLORREF shown = At(20, 15);
    DWORD since = ::GetTickCount();
    const DWORD start = since;
    while (::GetTickCount() - start < 2100) {
        ::Sleep(2);
        const COLORREF now = At(20, 15);
        if (now != shown) {
            runs.push_back({shown, ::GetTickCount() - since});
            shown = now;
            since = ::GetTickCount();
        }
    }
    // The first run began before we watched; judge the complete ones.
    ASSERT_GE(runs.size(), 4u);
    for (size_t i = 1; i < runs.size(); ++i) {
        if (runs[i].first == kRed) {
            EXPECT_GE(runs[i].second, 60u) << "run " << i;
            EXPECT_LE(runs[i].second, 350u) << "run " << i;
        } else {
            EXPECT_EQ(runs[i].first, kBlue) << "run " << i;
            EXPECT_GE(runs[i].second, 420u) << "run " << i;
            EXPECT_LE(runs[i].second, 900u) << "run " << i;
        }
    }
}

// Three frames: red over the whole screen, blue at (10, 10) with the disposal under test, then
// green at (35, 35). Under Wine each cut frame decodes at its image's size and is drawn at its
// position stretched to the display size, so blue covers from (10, 10) on and green only the
// bottom-right corner. While green shows, (20, 20) tells what the disposal left there.
bool StartDisposalCase(CPictureEx& view, int disposal) {
    GifBuilder gif(40, 40, kColours);
    gif.Control(1, 10)
        .Image(0, 0, 40, 40, kRedIndex)
        .Control(disposal, 10)
        .Image(10, 10, 20, 20, kBlueIndex)
        .Control(1, 100)
        .Image(35, 35, 5, 5, kGreenIndex)
        .Trailer();
    Block block(gif.data);
    if (!view.LoadFromBlock(block.handle, block.length)) {
        return false;
    }
    view.Present();
    return view.IsAnimating();
}

TEST_F(PictureViewTest, DisposalMethodsTwoAndThree) {
    MakeView(40, 40);
    const struct {
        int disposal;
        COLORREF expected;
        const char* behaviour;
    } cases[] = {
        {1, kBlue, "disposal 1 leaves the frame in place"},
        {2, ::GetSysColor(COLOR_BTNFACE), "disposal 2 clears to the background colour"},
        {3, kRed, "disposal 3 restores what was under the frame"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(StartDisposalCase(view, c.disposal)) << c.behaviour;
        // The first frame covers the last case's pixels before the third frame is awaited.
        ASSERT_TRUE(WaitFor(37, 37, kRed)) << c.behaviour;
        ASSERT_TRUE(WaitFor(37, 37, kGreen)) << c.behaviour;
        EXPECT_EQ(At(20, 20), c.expected) << c.behaviour;
        EXPECT_EQ(At(5, 5), kRed) << c.behaviour;
    }
}

TEST_F(PictureViewTest, NewLoadStopsTheRunningAnimation) {
    MakeView(40, 30);
    GifBuilder gif(40, 30, kColours);
    gif.Control(0, 5)
        .Image(0, 0, 40, 30, kRedIndex)
        .Control(0, 5)
        .Image(0, 0, 40, 30, kBlueIndex)
        .Trailer();
    Block block(gif.data);
    ASSERT_TRUE(view.LoadFromBlock(block.handle, block.length));
    view.Present();
    ASSERT_TRUE(WaitFor(20, 15, kBlue));
    ASSERT_TRUE(WaitFor(20, 15, kRed));

    GifBuilder still(40, 30, kColours);
    still.Image(0, 0, 40, 30, kGreenIndex).Trailer();
    Block green(still.data);
    ASSERT_TRUE(view.LoadFromBlock(green.handle, green.length));
    EXPECT_FALSE(view.IsAnimating());
    view.Present();
    ASSERT_TRUE(WaitFor(20, 15, kGreen));
    // Were the old thread still running it would paint red or blue within 50 ms.
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(At(20, 15), kGreen) << "after " << i * 10 << " ms";
        ::Sleep(10);
    }
    // Clearing and destroying the window stop it too.
    ASSERT_TRUE(view.LoadFromBlock(block.handle, block.length));
    view.Present();
    EXPECT_TRUE(view.IsAnimating());
    view.ClearPicture();
    EXPECT_FALSE(view.IsAnimating());
    ASSERT_TRUE(view.LoadFromBlock(block.handle, block.length));
    view.Present();
    view.DestroyWindow();
    EXPECT_FALSE(view.IsAnimating());
}

// Frames are decoded by the animation's thread when their turn comes: one that does not decode
// is passed over from then on, and when none decodes the surface keeps the menu colour.
TEST_F(PictureViewTest, AFrameThatDoesNotDecodeIsPassedOver) {
    MakeView(40, 30);
    // An image whose LZW minimum code size (0x0F) no decoder accepts.
    const Bytes undecodable = {0x21, 0xF9, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x2C, 0,    0,   0,
                               0,    40,   0,    30,   0,    0x00, 0x0F, 0x02, 0xFF, 0xFF, 0x00};
    GifBuilder gif(40, 30, kColours);
    gif.Control(0, 10).Image(0, 0, 40, 30, kRedIndex).Raw(undecodable).Trailer();
    Block block(gif.data);
    ASSERT_TRUE(view.LoadFromBlock(block.handle, block.length));
    EXPECT_EQ(view.GetFrameCount(), 2u);
    EXPECT_FALSE(view.Present());
    EXPECT_TRUE(view.IsAnimating());
    EXPECT_TRUE(WaitFor(20, 15, kRed));

    GifBuilder none(40, 30, kColours);
    none.Raw(undecodable).Raw(undecodable).Trailer();
    Block noneBlock(none.data);
    ASSERT_TRUE(view.LoadFromBlock(noneBlock.handle, noneBlock.length));
    EXPECT_EQ(view.GetFrameCount(), 2u);
    EXPECT_FALSE(view.Present());
    ::InvalidateRect(view.m_hWnd, nullptr, FALSE); // the red of before stays until a repaint
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(At(20, 15), ::GetSysColor(COLOR_MENU)) << "the surface keeps the menu colour";
        ::Sleep(30);
    }
}

TEST_F(PictureViewTest, GifCutShortKeepsTheFramesBeforeTheEnd) {
    MakeView(40, 30);
    GifBuilder gif(40, 30, kColours);
    gif.Control(0, 10)
        .Image(0, 0, 40, 30, kRedIndex)
        .Control(0, 10)
        .Image(0, 0, 40, 30, kBlueIndex)
        .Control(0, 10)
        .Image(0, 0, 40, 30, kGreenIndex);
    gif.data.resize(gif.data.size() - 20);
    Block block(gif.data);
    ASSERT_TRUE(view.LoadFromBlock(block.handle, block.length));
    EXPECT_EQ(view.GetFrameCount(), 2u);
}

TEST_F(PictureViewTest, LengthBeyondTheBlockIsNotRead) {
    MakeView(40, 30);
    GifBuilder gif(40, 30, kColours);
    gif.Control(0, 10)
        .Image(0, 0, 40, 30, kRedIndex)
        .Control(0, 10)
        .Image(0, 0, 40, 30, kBlueIndex)
        .Trailer();
    Block block(gif.data);
    // A length far beyond the block is cut to the block's own size.
    ASSERT_TRUE(view.LoadFromBlock(block.handle, 0x7FFFFFFF));
    EXPECT_EQ(view.GetFrameCount(), 2u);
}

} // namespace
} // namespace tolvane::test
