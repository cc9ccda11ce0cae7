// The player window for users without a mouse, without sight or at another display scale, under
// Wine: a second process reads its accessible tree and listens to its events as a screen reader
// does; the system's colours under high contrast and the layout at 144 and 192 DPI in pixels.
#include <gtest/gtest.h>

#include <oleacc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "player/FrameTime.h"
#include "player/PlayerLayout.h"
#include "player/SpokenTime.h"
#include "tests/player/PlayerHarness.h"
#include "tests/support/OleaccHere.h"
#include "tests/support/TextHelpers.h"
#include "tests/widgets/TestWindow.h"
#include "widgets/BitmapSlider.h"
#include "widgets/StyledLabel.h"

namespace tolvane::test {
namespace {

std::string Hex(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

// The reader program beside this one, run as a process of its own.
class Reader {
public:
    // Starts `accessible_reader ARGS OUTFILE`.
    bool Start(const std::string& args) {
        wchar_t self[MAX_PATH];
        ::GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring exe = self;
        exe = exe.substr(0, exe.find_last_of(L'\\') + 1) + L"accessible_reader.exe";
        wchar_t temp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, temp);
        wchar_t file[MAX_PATH];
        ::GetTempFileNameW(temp, L"acc", 0, file);
        out_ = file;
        std::wstring command =
            L"\"" + exe + L"\" " + std::wstring(args.begin(), args.end()) + L" \"" + out_ + L"\"";
        STARTUPINFOW si = {sizeof(si)};
        PROCESS_INFORMATION pi = {};
        if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &si, &pi)) {
            return false;
        }
        ::CloseHandle(pi.hThread);
        process_ = pi.hProcess;
        return true;
    }
    ~Reader() {
        if (process_) {
            ::TerminateProcess(process_, 1);
            ::CloseHandle(process_);
        }
        if (!out_.empty()) {
            ::DeleteFileW(out_.c_str());
        }
    }

    // What it wrote so far, one line each.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::ifstream in(std::string(out_.begin(), out_.end()));
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    // Pumps this thread's messages (the reader's calls are answered by them) until it wrote a
    // line starting with prefix.
    bool WaitForLine(const std::string& prefix, int timeoutMs) {
        return PumpUntil([&] { return !Line(prefix).empty(); }, timeoutMs);
    }
    // Pumps until the reader has ended; its exit code, -1 when it did not end.
    int Finish(int timeoutMs) {
        if (!PumpUntil([&] { return ::WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; },
                       timeoutMs)) {
            return -1;
        }
        DWORD code = 0;
        ::GetExitCodeProcess(process_, &code);
        return static_cast<int>(code);
    }
    std::string Line(const std::string& prefix) const {
        for (const std::string& line : Lines()) {
            if (line.rfind(prefix, 0) == 0) {
                return line;
            }
        }
        return {};
    }
    std::string Text() const {
        std::string text;
        for (const std::string& line : Lines()) {
            text += line + "\n";
        }
        return text;
    }

private:
    HANDLE process_ = nullptr;
    std::wstring out_;
};

// One part of the tree as the reader wrote it.
struct Part {
    long role = -1;
    std::string name, value;
    unsigned long state = 0;
    std::string window;
};

bool ParsePart(const std::string& line, Part* part) {
    static const std::regex pattern(
        R"(role=(-?\d+) name=(.*) value=(.*) state=([0-9a-f]+)(?: children=\d+| window=(\S+))?$)");
    std::smatch m;
    if (!std::regex_search(line, m, pattern)) {
        return false;
    }
    part->role = std::stol(m[1]);
    part->name = m[2];
    part->value = m[3];
    part->state = std::stoul(m[4], nullptr, 16);
    part->window = m[5];
    return true;
}

class PlayerAccessibility : public ::testing::Test {
protected:
    void SetUp() override {
        if (ServerPort() == 0 || !LoadSampleEvent(1, &event)) {
            GTEST_SKIP() << "needs scripts/with-server (TOLVANE_SERVER_PORT, TOLVANE_EVENTS_DIR)";
        }
        // The thread of the control, as in every container: an apartment of its own, through
        // which the readers' calls arrive.
        ASSERT_TRUE(SUCCEEDED(::OleInitialize(nullptr)));
        oleInitialized = true;
        host = std::make_unique<PlayerHost>();
        host->UseEvent(event, 0);
    }
    void TearDown() override {
        host.reset();
        if (oleInitialized) {
            ::OleUninitialize();
        }
    }

    int32_t Progress() { return host->Player().GetPlaybackProgress(); }
    HWND Player() { return host->Player().GetSafeHwnd(); }

    // The tree as a second process reads it: the whole and its children in order.
    struct Tree {
        Part whole;
        std::vector<Part> children;
        std::string text;
        long focus = -2;
        std::string focusWindow;
        long hit = -2;
    };
    Tree ReadTree() {
        Tree tree;
        Reader reader;
        EXPECT_TRUE(reader.Start("tree " + Hex(Player())));
        EXPECT_EQ(reader.Finish(20000), 0) << reader.Text();
        tree.text = reader.Text();
        ParsePart(reader.Line("whole "), &tree.whole);
        for (int i = 1;; ++i) {
            Part part;
            if (!ParsePart(reader.Line("child " + std::to_string(i) + " "), &part)) {
                break;
            }
            tree.children.push_back(part);
        }
        const std::string focus = reader.Line("focus ");
        if (!focus.empty()) {
            tree.focus = std::stol(focus.substr(6));
        }
        const std::string focusWindow = reader.Line("focuswindow ");
        if (!focusWindow.empty()) {
            tree.focusWindow = focusWindow.substr(12);
        }
        const std::string hit = reader.Line("hit ");
        if (!hit.empty()) {
            tree.hit = std::stol(hit.substr(4));
        }
        return tree;
    }

    SampleEvent event;
    std::unique_ptr<PlayerHost> host;
    bool oleInitialized = false;
};

// The roles, names, values and states a screen reader in another process reads: at the start,
// while playing with the focus on the slider, after End, and with the slider disabled.
TEST_F(PlayerAccessibility, AnotherProcessReadsTheTreeAtStartWhilePlayingAndAfterTheEnd) {
    if (const char* why = OleaccMissing()) {
        GTEST_SKIP() << why;
    }
    ASSERT_TRUE(host->CreatePlayer());
    HWND slider = host->SliderWindow();
    HWND label = host->Player().GetTimeLabel()->GetSafeHwnd();
    HWND picture = host->PictureWindow();

    Tree start = ReadTree();
    ASSERT_EQ(start.children.size(), 3u) << start.text;
    EXPECT_EQ(start.whole.role, ROLE_SYSTEM_GROUPING) << start.text;
    EXPECT_EQ(start.whole.name, "Event player");
    const Part& s0 = start.children[0];
    EXPECT_EQ(s0.role, ROLE_SYSTEM_SLIDER) << start.text;
    EXPECT_EQ(s0.name, "Position");
    EXPECT_EQ(s0.value, "0 seconds of 10 seconds");
    EXPECT_EQ(s0.window, Hex(slider));
    EXPECT_TRUE(s0.state & STATE_SYSTEM_FOCUSABLE);
    EXPECT_FALSE(s0.state & (STATE_SYSTEM_FOCUSED | STATE_SYSTEM_UNAVAILABLE));
    EXPECT_EQ(start.children[1].role, ROLE_SYSTEM_STATICTEXT);
    EXPECT_EQ(start.children[1].name, "--:--:--/00:00:10");
    EXPECT_EQ(start.children[1].window, Hex(label));
    EXPECT_TRUE(start.children[1].state & STATE_SYSTEM_READONLY);
    EXPECT_EQ(start.children[2].role, ROLE_SYSTEM_GRAPHIC);
    EXPECT_EQ(start.children[2].name, "Event 1, no frame shown");
    EXPECT_EQ(start.children[2].window, Hex(picture));
    EXPECT_EQ(start.focus, -1) << "nothing of the player has the focus";
    EXPECT_EQ(start.hit, 100) << "the slider's centre hits the slider's object";

    // Playing, the keyboard on the slider.
    ::SetFocus(slider);
    host->Player().StartPlayback();
    ASSERT_TRUE(PumpUntil([&] { return Progress() >= 30; }, 8000));
    const int32_t before = Progress();
    Tree playing = ReadTree();
    const int32_t after = Progress();
    ASSERT_EQ(playing.children.size(), 3u) << playing.text;
    const Part& s1 = playing.children[0];
    std::smatch m;
    ASSERT_TRUE(std::regex_match(s1.value, m, std::regex(R"((\d+) seconds? of 10 seconds)")))
        << s1.value;
    EXPECT_GE(std::stoi(m[1]), before / 10);
    EXPECT_LE(std::stoi(m[1]), after / 10);
    EXPECT_TRUE(s1.state & STATE_SYSTEM_FOCUSED) << playing.text;
    EXPECT_EQ(playing.focus, 100) << playing.text;
    EXPECT_EQ(playing.focusWindow, Hex(slider));
    EXPECT_TRUE(std::regex_match(playing.children[1].name, std::regex(R"(00:00:0\d/00:00:10)")))
        << playing.children[1].name;
    ASSERT_TRUE(
        std::regex_match(playing.children[2].name, m,
                         std::regex(R"(Event 1, frame (\d+) of 100, (\d+) seconds?, \S+ \S+)")))
        << playing.children[2].name;
    EXPECT_GE(std::stoi(m[1]), before - 1);
    EXPECT_LE(std::stoi(m[1]), after);

    // End: the event's last frame with the full time.
    ::SendMessageW(slider, WM_KEYDOWN, VK_END, 0);
    ASSERT_TRUE(PumpUntil([&] { return host->Player().GetShownFrame() == 99; }, 8000));
    Pump(300);
    Tree end = ReadTree();
    ASSERT_EQ(end.children.size(), 3u) << end.text;
    EXPECT_EQ(end.children[0].value, "10 seconds of 10 seconds");
    EXPECT_EQ(end.children[1].name, "00:00:10/00:00:10");
    // The frame's own time too, as the evidence display tells it.
    const std::string local99 = Narrow(FormatFrameLocalTime(host->Settings(), 99));
    EXPECT_EQ(end.children[2].name, "Event 1, frame 100 of 100, 9 seconds, " + local99);

    // With the label on the frames' local time, the slider's value is that time; with both,
    // the words and the time.
    host->Player().SetTimeDisplay(kTimeLocal, 0);
    Tree local = ReadTree();
    ASSERT_EQ(local.children.size(), 3u) << local.text;
    EXPECT_EQ(local.children[0].value, local99) << "the slider's end stands for the last frame";
    host->Player().SetTimeDisplay(kTimeBoth, 0);
    Tree both = ReadTree();
    ASSERT_EQ(both.children.size(), 3u) << both.text;
    EXPECT_EQ(both.children[0].value, "10 seconds of 10 seconds, " + local99);
    host->Player().SetTimeDisplay(kTimeElapsed, 0);

    // A disabled slider reads as unavailable.
    ::EnableWindow(slider, FALSE);
    Tree disabled = ReadTree();
    ASSERT_EQ(disabled.children.size(), 3u) << disabled.text;
    EXPECT_TRUE(disabled.children[0].state & STATE_SYSTEM_UNAVAILABLE) << disabled.text;
    ::EnableWindow(slider, TRUE);
}

// The events of the window as a screen reader's WinEvent hook receives them in another
// process, with the time it received each.
struct HeardEvent {
    std::string kind, window, rest;
};
std::vector<HeardEvent> Heard(const Reader& reader) {
    std::vector<HeardEvent> heard;
    for (const std::string& line : reader.Lines()) {
        std::istringstream in(line);
        HeardEvent e;
        in >> e.kind >> e.window;
        std::getline(in, e.rest);
        if (!e.rest.empty() && e.rest[0] == ' ') {
            e.rest.erase(0, 1);
        }
        if (e.kind == "valuechange" || e.kind == "focus") {
            heard.push_back(e);
        }
    }
    return heard;
}

// Ten seconds of playback: the slider's value changes are announced at most once a second
// (11 at most, counting both ends), each one readable through the event.
TEST_F(PlayerAccessibility, PlaybackAnnouncesTheSlidersValueAtMostOnceASecond) {
    if (const char* why = OleaccMissing()) {
        GTEST_SKIP() << why;
    }
    ASSERT_TRUE(host->CreatePlayer());
    Reader reader;
    ASSERT_TRUE(reader.Start("events " + std::to_string(::GetCurrentProcessId()) + " 10.5"));
    ASSERT_TRUE(reader.WaitForLine("listening", 20000)) << reader.Text();
    host->Player().StartPlayback();
    const double start = NowMs();
    ASSERT_EQ(reader.Finish(30000), 0) << reader.Text();
    const double listened = NowMs() - start;
    HWND slider = host->SliderWindow();
    size_t changes = 0;
    for (const HeardEvent& e : Heard(reader)) {
        if (e.kind == "valuechange" && e.window == Hex(slider)) {
            ++changes;
            EXPECT_TRUE(std::regex_match(e.rest, std::regex(R"(\d+ seconds? of 10 seconds)")))
                << e.rest;
        }
    }
    std::printf("figure: %zu value changes heard over %.0f ms of playback (frames every 100 ms)\n",
                changes, listened);
    EXPECT_GT(Progress(), 80) << "the event played";
    EXPECT_LE(changes, 11u) << "over " << listened << " ms:\n" << reader.Text();
    EXPECT_GE(changes, 8u) << "over " << listened << " ms:\n" << reader.Text();
}

int focusEventsHere = 0;
void CALLBACK CountFocus(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD) {
    ++focusEventsHere;
}

// The user's moves are told at once, one event per key, and the focus coming to the slider is
// heard with the slider's role.
TEST_F(PlayerAccessibility, KeysAndFocusAreAnnouncedAtOnce) {
    if (const char* why = OleaccMissing()) {
        GTEST_SKIP() << why;
    }
    ASSERT_TRUE(host->CreatePlayer());
    HWND slider = host->SliderWindow();
    Reader reader;
    ASSERT_TRUE(reader.Start("events " + std::to_string(::GetCurrentProcessId()) + " 3"));
    ASSERT_TRUE(reader.WaitForLine("listening", 20000)) << reader.Text();
    // From the container's window into the control. Wine 8 makes the system's focus event only
    // when some window had the focus before, so the container's window takes it first; and
    // only for a process whose own thread knows of a WinEvent hook, so this one holds one too
    // (it counts the events as a reader of this process would).
    focusEventsHere = 0;
    HWINEVENTHOOK here =
        ::SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_FOCUS, nullptr, CountFocus,
                          ::GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    ASSERT_NE(here, nullptr);
    ::SetFocus(host->Window());
    Pump(100);
    ::SetFocus(slider);
    ASSERT_EQ(::GetFocus(), slider);
    Pump(200);
    for (WPARAM key : {VK_END, VK_HOME, VK_END}) {
        ::SendMessageW(slider, WM_KEYDOWN, key, 0);
    }
    ASSERT_EQ(reader.Finish(30000), 0) << reader.Text();
    ::UnhookWinEvent(here);
    EXPECT_GE(focusEventsHere, 1) << "the focus came to the slider";
    // Each is read back when the reader comes to it, so it may tell a later value.
    std::vector<std::string> values;
    bool focusHeard = false;
    for (const HeardEvent& e : Heard(reader)) {
        if (e.kind == "focus" && e.window == Hex(slider)) {
            focusHeard = true;
            EXPECT_EQ(e.rest, std::to_string(ROLE_SYSTEM_SLIDER));
        }
        if (e.kind == "valuechange" && e.window == Hex(slider)) {
            values.push_back(e.rest);
        }
    }
    EXPECT_TRUE(focusHeard) << reader.Text();
    // The three keys within a second, each told; what follows them (the last frame) may add one.
    ASSERT_GE(values.size(), 3u) << reader.Text();
    EXPECT_EQ(values[0].find(" of 10 seconds") != std::string::npos, true) << values[0];
}

// A click on the picture gives the slider the focus for the player's keys but no focus
// rectangle; a key shows it; Tab-like focus from the container shows it at once.
TEST_F(PlayerAccessibility, AClickOnThePictureFocusesWithoutTheKeyboardsRectangle) {
    ASSERT_TRUE(host->CreatePlayer());
    HWND slider = host->SliderWindow();
    RECT r;
    ::GetClientRect(slider, &r);
    const std::vector<COLORREF> unfocused = PixelsOf(slider, r.right, r.bottom);
    const LayoutRect picture = ComputePlayerLayout(320, 240)[kPicture];
    const LPARAM at = MAKELPARAM(picture.left + 100, picture.top + 100);
    ::SendMessageW(Player(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(Player(), WM_LBUTTONUP, 0, at);
    ASSERT_EQ(::GetFocus(), slider);
    EXPECT_EQ(PixelsOf(slider, r.right, r.bottom), unfocused);
    ::SendMessageW(slider, WM_KEYDOWN, VK_SHIFT, 0);
    EXPECT_NE(PixelsOf(slider, r.right, r.bottom), unfocused);
    ::SetFocus(host->Window());
    EXPECT_EQ(PixelsOf(slider, r.right, r.bottom), unfocused);
    ::SetFocus(slider);
    EXPECT_NE(PixelsOf(slider, r.right, r.bottom), unfocused);
}

// The slider and the label take the system's colours under high contrast, and a change of the
// system's colours shows at once.
TEST_F(PlayerAccessibility, HighContrastDrawsTheStripInTheSystemColours) {
    ASSERT_TRUE(host->CreatePlayer());
    const PlayerLayout layout = ComputePlayerLayout(320, 240);
    HWND player = Player();
    const LayoutRect& label = layout[kTimeLabel];
    const LayoutRect& slider = layout[kSlider];
    // A point of the label's bar left of its text, the slider's channel far from the thumb, the
    // thumb's middle, a side border.
    const POINT labelBar = {label.left + 4, label.top + 4};
    const POINT channelTop = {slider.right - 20, slider.top + 1};
    const POINT thumb = {slider.left + 6, slider.top + slider.Height() / 2};
    const POINT border = {3, 100};
    auto at = [&](POINT p) { return PixelAt(player, p.x, p.y); };

    const COLORREF barBefore = at(labelBar);
    EXPECT_EQ(at(border), RGB(64, 64, 64));
    host->Player().ApplyHighContrast(true);
    Pump(50);
    EXPECT_EQ(at(labelBar), ::GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(at(channelTop), ::GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(at(thumb), ::GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(at(border), ::GetSysColor(COLOR_WINDOW));
    // The label's text in the window text colour.
    bool textSeen = false;
    for (int x = label.left; x < label.right && !textSeen; ++x) {
        for (int y = label.top; y < label.bottom && !textSeen; ++y) {
            textSeen = PixelAt(player, x, y) == ::GetSysColor(COLOR_WINDOWTEXT);
        }
    }
    EXPECT_TRUE(textSeen);
    // The channel line through the slider's middle, in the window text colour.
    EXPECT_EQ(at({slider.right - 20, slider.top + slider.Height() / 2}),
              ::GetSysColor(COLOR_WINDOWTEXT));

    // A new highlight colour, as the container passes the change on: the thumb follows at once.
    const int index = COLOR_HIGHLIGHT;
    const COLORREF saved = ::GetSysColor(COLOR_HIGHLIGHT);
    const COLORREF changed = RGB(0xC0, 0x20, 0x90);
    ASSERT_TRUE(::SetSysColors(1, &index, &changed));
    ::SendMessageW(player, WM_SYSCOLORCHANGE, 0, 0);
    const COLORREF thumbAfter = at(thumb);
    ::SetSysColors(1, &index, &saved);
    EXPECT_EQ(thumbAfter, changed);

    host->Player().ApplyHighContrast(false);
    Pump(50);
    EXPECT_EQ(at(labelBar), barBefore);
    EXPECT_EQ(at(border), RGB(64, 64, 64));
}

// The system's own switch: the window follows SPI_GETHIGHCONTRAST when the settings change.
TEST_F(PlayerAccessibility, TheSystemsHighContrastSwitchIsFollowed) {
    ASSERT_TRUE(host->CreatePlayer());
    HIGHCONTRASTW contrast = {sizeof(contrast)};
    ASSERT_TRUE(::SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0));
    EXPECT_EQ(host->Player().HighContrastApplied(), (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0);
    HIGHCONTRASTW on = contrast;
    on.dwFlags |= HCF_HIGHCONTRASTON;
    if (!::SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof(on), &on, 0)) {
        GTEST_SKIP() << "the system refuses SPI_SETHIGHCONTRAST (error " << ::GetLastError()
                     << "; Wine 8 has no high contrast to switch on)";
    }
    ::SendMessageW(Player(), WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
    const bool followed = host->Player().HighContrastApplied();
    ::SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof(contrast), &contrast, 0);
    ::SendMessageW(Player(), WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
    EXPECT_TRUE(followed);
    EXPECT_FALSE(host->Player().HighContrastApplied());
}

// The window's children where the layout puts them at a scale, nothing cut off, the thumb and
// the label's text drawn at the scale.
void ExpectLaidOut(HWND player, const PlayerLayout& layout, int32_t stripHeight) {
    const int32_t dpi = layout.dpi;
    EXPECT_EQ(layout[kBottomBar].bottom - layout[kPicture].bottom, stripHeight) << dpi;
    RECT client;
    ::GetClientRect(player, &client);
    int i = 0;
    for (HWND child = ::GetWindow(player, GW_CHILD); child;
         child = ::GetWindow(child, GW_HWNDNEXT), ++i) {
        ASSERT_LT(i, kLayoutPieceCount);
        RECT r;
        ::GetWindowRect(child, &r);
        ::MapWindowPoints(HWND_DESKTOP, player, reinterpret_cast<POINT*>(&r), 2);
        EXPECT_EQ((LayoutRect{r.left, r.top, r.right, r.bottom}), layout.rects[i])
            << dpi << " DPI, child " << i;
        EXPECT_TRUE(r.right <= client.right && r.bottom <= client.bottom)
            << dpi << " DPI: child " << i << " cut off";
    }
    // The thumb's outline (the channel never has it) spans the thumb's scaled width.
    const LayoutRect& s = layout[kSlider];
    int first = -1, last = -1;
    for (int x = s.left; x < s.right; ++x) {
        if (PixelAt(player, x, s.top + s.Height() / 2) == RGB(110, 110, 110)) {
            first = first < 0 ? x : first;
            last = x;
        }
    }
    // (StretchBlt may lose the outline's last column to rounding.)
    EXPECT_NEAR(last - first + 1, ScaleToDpi(13, dpi), 1) << dpi << " DPI thumb";
    // The label's text grows with the scale: its white rows span about the font's height.
    const LayoutRect& l = layout[kTimeLabel];
    int top = -1, bottom = -1;
    for (int y = l.top; y < l.bottom; ++y) {
        // The middle half: the text, not the bar's rounded ends.
        for (int x = l.left + l.Width() / 4; x < l.right - l.Width() / 4; ++x) {
            if (PixelAt(player, x, y) == RGB(255, 255, 255)) {
                top = top < 0 ? y : top;
                bottom = y;
                break;
            }
        }
    }
    EXPECT_GE(bottom - top + 1, ScaleToDpi(8, dpi)) << dpi << " DPI label text";
    EXPECT_LE(bottom - top + 1, ScaleToDpi(14, dpi)) << dpi << " DPI label text";
}

// The same for the page's 320 x 240 picture at a scale.
void ExpectLaidOutAt(HWND player, int32_t dpi, int32_t stripHeight) {
    ExpectLaidOut(player, ComputePlayerLayout(320, 240, dpi), stripHeight);
}

// The window follows a new scale (WM_DPICHANGED, as the system sends it when the window moves to
// another monitor): strip 35, 53 and 70 pixels high, the picture ViewWidth x ViewHeight page
// pixels at that scale.
TEST_F(PlayerAccessibility, LayoutFollowsTheDisplayScale) {
    ASSERT_TRUE(host->CreatePlayer());
    HWND player = Player();
    if (host->Player().GetDpi() == 96) {
        ExpectLaidOutAt(player, 96, 35); // created at the system's scale
    }
    for (const auto& c : {std::pair<int32_t, int32_t>{144, 53}, {192, 70}, {96, 35}}) {
        ::SendMessageW(player, WM_DPICHANGED, MAKEWPARAM(c.first, c.first), 0);
        Pump(100);
        EXPECT_EQ(host->Player().GetDpi(), c.first);
        ExpectLaidOutAt(player, c.first, c.second);
    }
    EXPECT_EQ(host->Settings().ViewWidth, 320) << "the page's size is kept";
}

// The label widened for both times (250 pixels at 96 DPI) takes the slider's width only while
// the slider keeps its smallest width at the scale, two scaled thumbs, so the thumb can still
// travel: at 192 DPI a 290-pixel picture would leave it 38 pixels, under 52.
TEST_F(PlayerAccessibility, TheWidenedLabelLeavesTheSliderItsScaledSmallestWidth) {
    const struct {
        const char* behaviour;
        int32_t viewWidth;
        bool widened;
    } cases[] = {
        {"room for both: the label widens", 320, true},
        {"the slider would fall under two scaled thumbs: the label stays", 290, false},
    };
    for (const auto& c : cases) {
        host->Settings().ViewWidth = c.viewWidth;
        ASSERT_TRUE(host->CreatePlayer());
        host->Player().ApplyDpi(192);
        host->Player().SetTimeDisplay(kTimeBoth, 0);
        Pump(50);
        RECT slider, label;
        ::GetWindowRect(host->SliderWindow(), &slider);
        ::GetWindowRect(host->Player().GetTimeLabel()->GetSafeHwnd(), &label);
        EXPECT_EQ(label.right - label.left, c.widened ? ScaleToDpi(250, 192) : ScaleToDpi(100, 192))
            << c.behaviour;
        EXPECT_GE(slider.right - slider.left, ScaleToDpi(kMinSliderWidth, 192)) << c.behaviour;
        host->DestroyPlayer();
    }
}

// A new scale while the picture fills the screen, told to the full-screen window (the top-level
// window the system tells): it keeps its monitor rather than the rectangle the system suggests,
// and the player is laid out at the new scale for the screen, the picture all of it but the
// scaled frame and strip. Back in the page, it is laid out for the page at the scale then.
TEST_F(PlayerAccessibility, ADpiChangeInFullScreenLaysThePlayerOutForTheScreen) {
    ASSERT_TRUE(host->CreatePlayer());
    HWND player = Player();
    const int32_t start = host->Player().GetDpi();
    RECT picture;
    ::GetWindowRect(host->PictureWindow(), &picture);
    POINT middle = {(picture.left + picture.right) / 2, (picture.top + picture.bottom) / 2};
    ::ScreenToClient(player, &middle);
    ::SendMessageW(player, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(middle.x, middle.y));
    Pump(300);
    ASSERT_TRUE(host->Player().IsFullScreen());
    HWND screen = ::GetParent(player);
    MONITORINFO monitor = {sizeof monitor};
    ASSERT_TRUE(::GetMonitorInfoW(::MonitorFromWindow(screen, MONITOR_DEFAULTTONEAREST), &monitor));
    const LONG width = monitor.rcMonitor.right - monitor.rcMonitor.left;
    const LONG height = monitor.rcMonitor.bottom - monitor.rcMonitor.top;

    for (const auto& c : {std::pair<int32_t, int32_t>{144, 53}, {192, 70}}) {
        RECT suggested = {monitor.rcMonitor.left, monitor.rcMonitor.top,
                          monitor.rcMonitor.left + width * 96 / c.first,
                          monitor.rcMonitor.top + height * 96 / c.first};
        ::SendMessageW(screen, WM_DPICHANGED, MAKEWPARAM(c.first, c.first),
                       reinterpret_cast<LPARAM>(&suggested));
        Pump(100);
        ASSERT_TRUE(host->Player().IsFullScreen());
        EXPECT_EQ(host->Player().GetDpi(), c.first);
        RECT full;
        ::GetWindowRect(screen, &full);
        EXPECT_TRUE(::EqualRect(&full, &monitor.rcMonitor)) << c.first << " DPI: not the monitor";
        RECT client;
        ::GetClientRect(player, &client);
        EXPECT_EQ(client.right, width) << c.first;
        EXPECT_EQ(client.bottom, height) << c.first;
        const PlayerLayout layout = ComputePlayerLayoutInPixels(
            width - 2 * ScaleToDpi(8, c.first),
            height - ScaleToDpi(8, c.first) - ScaleToDpi(27, c.first), c.first);
        EXPECT_EQ(layout[kBottomBar].right, width) << c.first << " DPI: across the screen";
        EXPECT_EQ(layout[kBottomBar].bottom, height) << c.first << " DPI: down to its foot";
        ExpectLaidOut(player, layout, c.second);
    }
    host->Player().LeaveFullScreen();
    Pump(300);
    EXPECT_EQ(host->Player().GetDpi(), 192);
    ExpectLaidOutAt(player, 192, 70);
    ::SendMessageW(player, WM_DPICHANGED, MAKEWPARAM(start, start), 0);
    Pump(100);
    ExpectLaidOutAt(player, start,
                    ComputePlayerLayout(320, 240, start)[kBottomBar].Height() +
                        ScaleToDpi(8, start));
}

// Created at the system's scale, as Wine reads it when a program starts: scripts/with-dpi runs
// this case in a prefix of its own at 144 and at 192 DPI (TOLVANE_EXPECT_DPI).
TEST(PlayerDisplayScale, AWindowCreatedAtTheSystemsScaleIsLaidOutForIt) {
    const char* expected = std::getenv("TOLVANE_EXPECT_DPI");
    if (!expected) {
        GTEST_SKIP() << "needs scripts/with-dpi (TOLVANE_EXPECT_DPI)";
    }
    const int32_t dpi = std::atoi(expected);
    const struct { int32_t dpi, strip; } strips[] = {{96, 35}, {144, 53}, {192, 70}};
    int32_t strip = 0;
    for (const auto& s : strips) {
        strip = s.dpi == dpi ? s.strip : strip;
    }
    ASSERT_NE(strip, 0) << "no strip height known for " << dpi << " DPI";
    PlayerHost host; // nothing plays: the layout needs no server
    ASSERT_TRUE(host.CreatePlayer());
    EXPECT_EQ(host.Player().GetDpi(), dpi);
    ExpectLaidOutAt(host.Player().GetSafeHwnd(), dpi, strip);
    EXPECT_EQ(host.Settings().ViewWidth, 320);
}

} // namespace
} // namespace tolvane::test
