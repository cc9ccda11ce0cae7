// The bitmap slider under Wine: where its thumb is drawn, what the mouse and the keys do to its
// position, and the messages that reach a real parent window.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/widgets/TestWindow.h"
#include "widgets/BitmapSlider.h"

namespace tolvane::test {
namespace {

// Colours of res/make-bitmaps: the thumb's outline, which the channel never has.
constexpr COLORREF kThumbOutline = RGB(110, 110, 110);

class BitmapSliderTest : public ::testing::Test {
protected:
    // A slider as the player window makes it: 199 by 27 pixels at (15, 248).
    void MakeSlider(int width = 199) {
        RECT rect = {15, 248, 15 + width, 275};
        ASSERT_TRUE(slider.Create(L"", WS_CHILD | WS_VISIBLE | SS_NOTIFY, rect, &parent));
        slider.LoadChannelBitmap();
        slider.LoadThumbBitmap();
        slider.SetBounds(0, 100);
        slider.SetPosition(0);
        slider.EnableFocusRect(false);
        width_ = width;
        PumpMessages();
        parent.received.clear();
    }

    // The x of the first thumb-outline pixel on the thumb's middle row, -1 when none.
    int DrawnThumbLeft() {
        const std::vector<COLORREF> pixels = PixelsOf(slider.m_hWnd, width_, 27);
        for (int x = 0; x < width_; ++x) {
            if (pixels[13 * width_ + x] == kThumbOutline) {
                return x;
            }
        }
        return -1;
    }

    void Press(int x) { slider.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, 13)); }
    void Move(int x) { slider.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, 13)); }
    void Release(int x) { slider.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, 13)); }
    void Key(WPARAM key) { slider.SendMessage(WM_KEYDOWN, key, 1); }

    // The messages the slider posted since the last call, as the parent received them.
    std::vector<PostedMessage> Posted() {
        PumpMessages();
        std::vector<PostedMessage> posted = parent.received;
        parent.received.clear();
        return posted;
    }

    TestParentWindow& parent = SharedParent();
    CBitmapSlider slider;
    int width_ = 0;
};

void ExpectPosted(const std::vector<PostedMessage>& posted,
                  const std::vector<std::pair<UINT, LPARAM>>& expected, const char* what) {
    ASSERT_EQ(posted.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(posted[i].message, expected[i].first) << what << ", message " << i;
        EXPECT_EQ(posted[i].wParam, 0u) << what << ": the id of the player's slider";
        EXPECT_EQ(posted[i].lParam, expected[i].second) << what << ", message " << i;
    }
}

TEST_F(BitmapSliderTest, ThumbIsDrawnAtItsPosition) {
    MakeSlider();
    const struct {
        int32_t position;
        int left;
    } cases[] = {{0, 0}, {50, 93}, {100, 186}};
    for (const auto& c : cases) {
        slider.SetPosition(c.position);
        EXPECT_EQ(DrawnThumbLeft(), c.left) << "position " << c.position;
    }
    // The thumb is 24 pixels high in a 27-pixel client: its top row is y 1.
    const std::vector<COLORREF> pixels = PixelsOf(slider.m_hWnd, width_, 27);
    EXPECT_EQ(pixels[1 * width_ + 186 + 6], kThumbOutline);
    EXPECT_NE(pixels[0 * width_ + 186 + 6], kThumbOutline);
    EXPECT_EQ(pixels[24 * width_ + 186 + 6], kThumbOutline);
    EXPECT_NE(pixels[25 * width_ + 186 + 6], kThumbOutline);
}

TEST_F(BitmapSliderTest, APositionIsDrawnAtOnceAndOnlyWhenTheThumbMoves) {
    MakeSlider();
    slider.SetBounds(0, 1000); // 186 pixels of travel: positions 0 to 5 share the first pixel
    PumpMessages();
    constexpr COLORREF kMarker = RGB(255, 0, 255);
    MarkScreenPixel(slider.m_hWnd, 150, 13, kMarker);
    ASSERT_EQ(ScreenPixel(slider.m_hWnd, 150, 13), kMarker);
    slider.SetPosition(5);
    EXPECT_EQ(ScreenPixel(slider.m_hWnd, 150, 13), kMarker) << "same thumb pixel: not drawn";
    EXPECT_FALSE(AwaitsPaint(slider.m_hWnd)) << "same thumb pixel: not invalidated";
    slider.SetPosition(500);
    EXPECT_NE(ScreenPixel(slider.m_hWnd, 150, 13), kMarker) << "moved: drawn whole";
    EXPECT_EQ(ScreenPixel(slider.m_hWnd, 93 + 6, 1), kThumbOutline) << "thumb at trunc(0.5 * 186)";
    EXPECT_FALSE(AwaitsPaint(slider.m_hWnd)) << "drawn at once, no paint message left";
    // Hidden, nothing is drawn; shown again, the paint message draws the position in force.
    ::ShowWindow(slider.m_hWnd, SW_HIDE);
    slider.SetPosition(1000);
    ::ShowWindow(slider.m_hWnd, SW_SHOWNA);
    EXPECT_EQ(DrawnThumbLeft(), 186);
}

// A press outside the thumb moves its centre under the pointer; while it is held, the program
// does not move it; the release ends the drag where the user left it.
TEST_F(BitmapSliderTest, PressOutsideTheThumbJumpsAndReleaseEndsTheDrag) {
    MakeSlider();
    Press(56); // 50 pixels right of the centre (6) of the thumb at position 0
    // The centre jumps under the pointer: trunc((56 - 6) / 186 * 100) = 26.
    EXPECT_EQ(slider.GetPosition(), 26);
    ExpectPosted(Posted(), {{WM_SLIDER_MOVING, 26}}, "press");
    EXPECT_EQ(::GetCapture(), slider.m_hWnd);
    EXPECT_EQ(::GetFocus(), slider.m_hWnd);
    slider.SetPosition(90); // a frame shown while the thumb is held does not move it
    EXPECT_EQ(slider.GetPosition(), 26);
    Release(56);
    ExpectPosted(Posted(), {{WM_SLIDER_MOVED, 26}}, "release");
    EXPECT_NE(::GetCapture(), slider.m_hWnd);
    EXPECT_EQ(DrawnThumbLeft(), 48); // trunc(0.26 * 186)
}

TEST_F(BitmapSliderTest, PressAndReleaseOnTheThumbPostsOnlyTheEnd) {
    MakeSlider();
    slider.SetPosition(50);
    const int centre = 93 + 6;
    Press(centre + 5);
    Release(centre + 5);
    ExpectPosted(Posted(), {{WM_SLIDER_MOVED, 50}}, "click on the thumb");
}

TEST_F(BitmapSliderTest, DragKeepsTheGripAndStopsAtTheEnds) {
    MakeSlider();
    Press(8); // on the thumb, 2 pixels right of its centre
    Move(8);  // no change, nothing posted
    Move(8 + 93);
    EXPECT_EQ(slider.GetPosition(), 50);
    Move(1000); // far past the right end: about 100.5, truncated and limited to 100
    EXPECT_EQ(slider.GetPosition(), 100);
    Move(-300);
    EXPECT_EQ(slider.GetPosition(), 0);
    Release(-300);
    ExpectPosted(Posted(),
                 {{WM_SLIDER_MOVING, 50},
                  {WM_SLIDER_MOVING, 100},
                  {WM_SLIDER_MOVING, 0},
                  {WM_SLIDER_MOVED, 0}},
                 "drag");
    // Without a press the pointer does nothing.
    Move(150);
    EXPECT_EQ(slider.GetPosition(), 0);
    EXPECT_TRUE(Posted().empty());
}

TEST_F(BitmapSliderTest, ADragEndsOnceWhenTheMouseIsLostAndHoveringMovesNothing) {
    MakeSlider();
    const struct {
        const char* behaviour;
        void (*loseTheMouse)(CBitmapSlider& slider, HWND other);
    } cases[] = {
        {"another window takes the capture",
         [](CBitmapSlider&, HWND other) { ::SetCapture(other); }},
        {"the capture is released by someone else",
         [](CBitmapSlider&, HWND) { ::ReleaseCapture(); }},
        {"the button comes up elsewhere: a move without it",
         [](CBitmapSlider& s, HWND) { s.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(150, 13)); }},
    };
    for (const auto& c : cases) {
        slider.SetPosition(0);
        Posted();
        Press(56);
        Move(100);
        const int32_t reached = slider.GetPosition();
        ExpectPosted(Posted(), {{WM_SLIDER_MOVING, 26}, {WM_SLIDER_MOVING, reached}}, c.behaviour);
        c.loseTheMouse(slider, parent.m_hWnd);
        ExpectPosted(Posted(), {{WM_SLIDER_MOVED, reached}}, c.behaviour);
        EXPECT_NE(::GetCapture(), slider.m_hWnd) << c.behaviour;
        // Hovering, with or without the button flag, moves nothing and posts nothing.
        slider.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(180, 13));
        Move(10);
        EXPECT_EQ(slider.GetPosition(), reached) << c.behaviour;
        EXPECT_TRUE(Posted().empty()) << c.behaviour;
        ::ReleaseCapture();
        EXPECT_TRUE(Posted().empty()) << c.behaviour;
    }
    // A release still ends a drag with exactly one notice: the capture it lets go of is no second.
    Press(56);
    Release(56);
    ExpectPosted(Posted(), {{WM_SLIDER_MOVING, 26}, {WM_SLIDER_MOVED, 26}}, "release");
}

TEST_F(BitmapSliderTest, DragAgainstTheRightEndGivesTheMaximum) {
    MakeSlider();
    Press(6);
    Move(250);
    Release(250);
    EXPECT_EQ(slider.GetPosition(), 100);
    EXPECT_EQ(DrawnThumbLeft(), 186);
    ExpectPosted(Posted(), {{WM_SLIDER_MOVING, 100}, {WM_SLIDER_MOVED, 100}}, "drag right");
}

struct KeyCase {
    const char* behaviour;
    int32_t from;
    WPARAM key;
    int32_t to;
    bool posts;
};

TEST_F(BitmapSliderTest, NavigationKeys) {
    MakeSlider();
    const KeyCase cases[] = {
        {"Page Up from 10 stops at the minimum", 10, VK_PRIOR, 0, true},
        {"Page Up steps by the page", 50, VK_PRIOR, 30, true},
        {"Page Down steps by the page", 50, VK_NEXT, 70, true},
        {"Page Down stops at the maximum", 95, VK_NEXT, 100, true},
        {"End gives the maximum", 3, VK_END, 100, true},
        {"Home gives the minimum", 97, VK_HOME, 0, true},
        {"Left steps back", 5, VK_LEFT, 4, true},
        {"Up steps back", 5, VK_UP, 4, true},
        {"Right steps on", 5, VK_RIGHT, 6, true},
        {"Down steps on", 5, VK_DOWN, 6, true},
        {"Left at the minimum still posts", 0, VK_LEFT, 0, true},
        {"Right at the maximum still posts", 100, VK_RIGHT, 100, true},
        {"Space is not a navigation key", 5, VK_SPACE, 5, false},
        {"Insert (0x2D) is not either", 5, VK_INSERT, 5, false},
        {"0x29 lies just outside", 5, 0x29, 5, false},
        {"0x20 lies just below", 5, 0x20, 5, false},
    };
    for (const KeyCase& c : cases) {
        slider.SetPosition(c.from);
        Posted();
        Key(c.key);
        EXPECT_EQ(slider.GetPosition(), c.to) << c.behaviour;
        if (c.posts) {
            ExpectPosted(Posted(), {{WM_SLIDER_MOVED, c.to}}, c.behaviour);
        } else {
            EXPECT_TRUE(Posted().empty()) << c.behaviour;
        }
    }
}

// The parent hears of every key first, and a key it takes is the parent's alone.
TEST_F(BitmapSliderTest, TheParentIsAskedFirstAndAKeyItTakesMovesNothing) {
    MakeSlider();
    slider.SetPosition(5);
    Posted();
    Key(VK_SPACE);
    Key(VK_RIGHT);
    EXPECT_EQ(parent.keysAsked, (std::vector<WPARAM>{VK_SPACE, VK_RIGHT}));
    EXPECT_EQ(slider.GetPosition(), 6); // not taken: the slider's own step
    Posted();
    parent.takeKeys = true;
    Key(VK_RIGHT);
    Key(VK_END);
    EXPECT_EQ(slider.GetPosition(), 6);
    EXPECT_TRUE(Posted().empty());
    EXPECT_EQ(parent.keysAsked.size(), 4u);
}

TEST_F(BitmapSliderTest, SetPositionKeepsWithinTheRangeAndSetBoundsDoesNot) {
    MakeSlider();
    const struct {
        int32_t minimum, maximum, value, expected;
    } cases[] = {
        {0, 100, 150, 100},
        {0, 100, -5, 0},
        {0, 100, 42, 42},
        {10, 5, 7, 10}, // maximum below minimum: the minimum
        {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MIN},
    };
    for (const auto& c : cases) {
        slider.SetBounds(c.minimum, c.maximum);
        slider.SetPosition(c.value);
        EXPECT_EQ(slider.GetPosition(), c.expected)
            << c.value << " in " << c.minimum << ".." << c.maximum;
    }
    slider.SetBounds(0, 100);
    slider.SetPosition(80);
    slider.SetBounds(0, 10);
    EXPECT_EQ(slider.GetPosition(), 80) << "SetBounds alone leaves the position";
    EXPECT_TRUE(Posted().empty()) << "SetPosition posts nothing";
}

TEST_F(BitmapSliderTest, EmptyRangeDrawsAndDragsAtTheMinimum) {
    MakeSlider();
    slider.SetBounds(0, 0); // a page that never set the frame count
    slider.SetPosition(0);
    EXPECT_EQ(DrawnThumbLeft(), 0);
    Press(120);
    Move(190);
    Release(190);
    EXPECT_EQ(slider.GetPosition(), 0);
    Key(VK_END);
    Key(VK_NEXT);
    EXPECT_EQ(slider.GetPosition(), 0);
    EXPECT_EQ(DrawnThumbLeft(), 0);
    const std::vector<PostedMessage> posted = Posted();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back().message, WM_SLIDER_MOVED);
}

TEST_F(BitmapSliderTest, ClientAsNarrowAsTheThumbDrawsAndDrags) {
    MakeSlider(13);
    slider.SetPosition(60);
    EXPECT_EQ(DrawnThumbLeft(), 0);
    Press(2);
    Move(12);
    Move(-4);
    Release(0);
    EXPECT_EQ(slider.GetPosition(), 0);
    Key(VK_RIGHT);
    EXPECT_EQ(slider.GetPosition(), 1);
    EXPECT_EQ(DrawnThumbLeft(), 0);
}

TEST_F(BitmapSliderTest, FocusRectangleOnlyWhenEnabled) {
    MakeSlider();
    slider.SetPosition(50);
    const std::vector<COLORREF> unfocused = PixelsOf(slider.m_hWnd, width_, 27);
    ::SetFocus(slider.m_hWnd);
    EXPECT_EQ(PixelsOf(slider.m_hWnd, width_, 27), unfocused) << "option off: no focus rectangle";
    slider.EnableFocusRect(true);
    slider.Invalidate();
    EXPECT_NE(PixelsOf(slider.m_hWnd, width_, 27), unfocused) << "option on: a focus rectangle";
    ::SetFocus(parent.m_hWnd);
    EXPECT_EQ(PixelsOf(slider.m_hWnd, width_, 27), unfocused) << "focus gone: no rectangle";
}

// The rectangle shows where the keyboard is: focus given by the container or by Tab shows it, a
// click alone does not until a key is used; it lies on the slider's edge only.
TEST_F(BitmapSliderTest, FocusRectangleFollowsTheKeyboardNotTheMouse) {
    MakeSlider();
    slider.EnableFocusRect(true);
    slider.SetPosition(50);
    const std::vector<COLORREF> unfocused = PixelsOf(slider.m_hWnd, width_, 27);
    auto onlyTheEdgeDiffers = [&](const std::vector<COLORREF>& focused) {
        bool edgeDiffers = false;
        for (int y = 0; y < 27; ++y) {
            for (int x = 0; x < width_; ++x) {
                const size_t i = static_cast<size_t>(y) * width_ + x;
                const bool edge = x == 0 || y == 0 || x == width_ - 1 || y == 26;
                if (!edge && focused[i] != unfocused[i]) {
                    return false;
                }
                edgeDiffers = edgeDiffers || (edge && focused[i] != unfocused[i]);
            }
        }
        return edgeDiffers;
    };

    ::SetFocus(slider.m_hWnd); // as Tab or the container gives it
    EXPECT_TRUE(onlyTheEdgeDiffers(PixelsOf(slider.m_hWnd, width_, 27)));
    ::SetFocus(parent.m_hWnd);
    EXPECT_EQ(PixelsOf(slider.m_hWnd, width_, 27), unfocused);

    const int thumbCentre = slider.GetThumbLeft() + 6;
    Press(thumbCentre); // a click on the thumb: the focus, no rectangle, no move
    Release(thumbCentre);
    ASSERT_EQ(::GetFocus(), slider.m_hWnd);
    EXPECT_EQ(slider.GetPosition(), 50);
    EXPECT_EQ(PixelsOf(slider.m_hWnd, width_, 27), unfocused);
    Key(VK_SHIFT); // any key shows where the keyboard is
    EXPECT_TRUE(onlyTheEdgeDiffers(PixelsOf(slider.m_hWnd, width_, 27)));
    ::SetFocus(parent.m_hWnd);
    EXPECT_EQ(PixelsOf(slider.m_hWnd, width_, 27), unfocused);
}

// High contrast: the window colour behind, the window text colour for the channel, the highlight
// colour for the thumb; nothing of the bitmaps.
TEST_F(BitmapSliderTest, SystemColoursReplaceTheBitmaps) {
    MakeSlider();
    slider.SetPosition(50);
    slider.UseSystemColours(true);
    const std::vector<COLORREF> pixels = PixelsOf(slider.m_hWnd, width_, 27);
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * width_ + x]; };
    const int thumbCentre = slider.GetThumbLeft() + 6;
    EXPECT_EQ(at(thumbCentre, 13), ::GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(at(10, 13), ::GetSysColor(COLOR_WINDOWTEXT)) << "the channel line";
    EXPECT_EQ(at(10, 2), ::GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), kThumbOutline), 0);
    slider.UseSystemColours(false);
    EXPECT_EQ(DrawnThumbLeft(), slider.GetThumbLeft());
}

// At twice the design's scale the thumb is drawn twice as wide and travels accordingly.
TEST_F(BitmapSliderTest, ThumbScalesWithTheDpi) {
    RECT rect = {30, 100, 30 + 398, 154};
    ASSERT_TRUE(slider.Create(L"", WS_CHILD | WS_VISIBLE | SS_NOTIFY, rect, &parent));
    slider.LoadChannelBitmap();
    slider.LoadThumbBitmap();
    slider.SetDpi(192);
    slider.SetBounds(0, 100);
    slider.SetPosition(100);
    const std::vector<COLORREF> pixels = PixelsOf(slider.m_hWnd, 398, 54);
    int first = -1, last = -1;
    for (int x = 0; x < 398; ++x) {
        if (pixels[27 * 398 + x] == kThumbOutline) {
            first = first < 0 ? x : first;
            last = x;
        }
    }
    EXPECT_EQ(slider.GetThumbLeft(), 398 - 26);
    EXPECT_EQ(first, 398 - 26);
    EXPECT_NEAR(last - first + 1, 26, 1);
}

TEST_F(BitmapSliderTest, AsksTheDialogForTheArrowKeys) {
    MakeSlider();
    EXPECT_EQ(slider.SendMessage(WM_GETDLGCODE), DLGC_WANTARROWS);
}

} // namespace
} // namespace tolvane::test
