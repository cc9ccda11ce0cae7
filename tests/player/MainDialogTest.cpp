// The player window under Wine, hosted in a test window the way the control hosts it, playing the
// sample events of the recording server that scripts/with-server started on 127.0.0.1.
#include <gtest/gtest.h>

#include <ole2.h>
#include <psapi.h>

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <sstream>
#include <vector>
#include <cstring>
#include <string>

#include "http/Base64.h"
#include "player/PlayerEvents.h"
#include "player/PlayerLayout.h"
#include "player/TimeText.h"
#include "playback/StreamContext.h"
#include "tests/player/PlayerHarness.h"
#include "tests/support/HeapUsage.h"
#include "tests/support/TextHelpers.h"
#include "tests/widgets/TestWindow.h"
#include "widgets/BitmapSlider.h"
#include "widgets/PictureView.h"
#include "widgets/StyledLabel.h"

namespace tolvane::test {
namespace {

// Frames of the sample events differ in the big frame number drawn over a plain background, so
// the right frame is far closer to the screen than its neighbours.
constexpr double kSameFrame = 1.5;

template <typename T> std::string Joined(const std::vector<T>& items) {
    std::string out;
    for (const T& item : items) {
        std::ostringstream one;
        one << item;
        out += (out.empty() ? "" : ", ") + one.str();
    }
    return out;
}

std::string RateText(double rate) {
    std::ostringstream text;
    text << rate;
    return text.str();
}

// Stands in for the control: records the events the window hands it, as "NAME ARGS".
class RecordingSink : public PlayerEventSink {
public:
    void PlayerEventsDue() override {
        if (!ready || !player) {
            return; // held back: the window keeps them until told again
        }
        PlayerEvent e;
        while (player->TakeEvent(&e)) {
            switch (e.kind) {
            case PlayerEvent::FrameShown:
                events.push_back("FrameShown " + std::to_string(e.value));
                break;
            case PlayerEvent::PlaybackEnded:
                events.push_back("PlaybackEnded");
                break;
            case PlayerEvent::ConnectionFailed:
                events.push_back("ConnectionFailed " + std::to_string(e.value));
                break;
            case PlayerEvent::PlaybackPaused:
                events.push_back("PlaybackPaused");
                break;
            case PlayerEvent::FullScreenChanged:
                events.push_back("FullScreenChanged " + std::to_string(e.value));
                break;
            case PlayerEvent::RateChanged:
                events.push_back("RateChanged " + RateText(e.rate));
                break;
            }
        }
    }

    // The frames told, in order: at the event's own pace a loaded machine may pass frames over
    // (counted by the context), so FrameShown may jump, never go back or repeat.
    ::testing::AssertionResult FramesThenTheEnd(int frames, uint32_t passedOver) const {
        int last = -1;
        int told = 0;
        for (size_t i = 0; i < events.size(); ++i) {
            const std::string& e = events[i];
            if (e == "PlaybackEnded") {
                if (i + 1 != events.size() || last != frames - 1) {
                    return ::testing::AssertionFailure()
                           << "the end before the last frame or not last: " << i;
                }
            } else if (e.rfind("FrameShown ", 0) == 0) {
                const int frame = std::atoi(e.c_str() + 11);
                if (frame <= last || (last < 0 && frame != 0)) {
                    return ::testing::AssertionFailure() << "frame " << frame << " after " << last;
                }
                last = frame;
                ++told;
            } else {
                return ::testing::AssertionFailure() << "unexpected " << e;
            }
        }
        if (events.empty() || events.back() != "PlaybackEnded") {
            return ::testing::AssertionFailure() << "no end";
        }
        if (static_cast<uint32_t>(told) + passedOver != static_cast<uint32_t>(frames)) {
            return ::testing::AssertionFailure()
                   << told << " frames told and " << passedOver << " passed over of " << frames;
        }
        return ::testing::AssertionSuccess();
    }

    size_t Count(const std::string& prefix) const {
        return static_cast<size_t>(std::count_if(events.begin(), events.end(),
                                                 [&](auto& e) { return e.rfind(prefix, 0) == 0; }));
    }
    std::vector<std::string> Matching(const std::string& prefix) const {
        std::vector<std::string> out;
        std::copy_if(events.begin(), events.end(), std::back_inserter(out),
                     [&](auto& e) { return e.rfind(prefix, 0) == 0; });
        return out;
    }

    CMainDialog* player = nullptr;
    bool ready = true;
    std::vector<std::string> events;
};

class PlayerWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (ServerPort() == 0 || !LoadSampleEvent(1, &event)) {
            GTEST_SKIP() << "needs scripts/with-server (TOLVANE_SERVER_PORT, TOLVANE_EVENTS_DIR)";
        }
        host = std::make_unique<PlayerHost>();
        host->UseEvent(event, 0);
        sink.player = &host->Player();
        host->Player().SetEventSink(&sink);
    }
    void TearDown() override { host.reset(); }

    int32_t Progress() { return host->Player().GetPlaybackProgress(); }

    // Waits until the slider stands at least at position.
    bool WaitForProgress(int32_t position, int timeoutMs = 5000) {
        return PumpUntil([&] { return Progress() >= position; }, timeoutMs);
    }

    // How far a picture read back is from frame `index` of the event.
    double Distance(const Pixels& screen, int32_t index) {
        Pixels frame;
        const PlayerSettings& s = host->Settings();
        if (!RenderPictureFile(FramePath(event.Id, index), s.ViewWidth, s.ViewHeight, &frame)) {
            return 1e9;
        }
        return MeanDifference(screen, frame);
    }

    // How far the picture on screen is from frame `index` of the event.
    double DistanceToFrame(int32_t index) {
        Pixels screen;
        if (!CaptureWindow(host->PictureWindow(), &screen)) {
            return 1e9;
        }
        return Distance(screen, index);
    }

    // The shown frame is `index`, and clearly not the ones next to it: one read of the picture,
    // compared with the three frames (a read per frame would see the next one land).
    void ExpectShowsFrame(int32_t index) {
        Pixels screen;
        ASSERT_TRUE(CaptureWindow(host->PictureWindow(), &screen));
        const double self = Distance(screen, index);
        if (std::getenv("PLAYER_TEST_VERBOSE")) {
            std::printf("frame %d: distance %.3f, neighbours %.3f %.3f\n", index, self,
                        Distance(screen, index - 1), Distance(screen, index + 1));
        }
        EXPECT_LT(self, kSameFrame) << "frame " << index;
        for (int32_t other : {index - 1, index + 1}) {
            if (other >= 0 && other < static_cast<int32_t>(event.Frames)) {
                EXPECT_GT(Distance(screen, other), self) << "frame " << index << " vs " << other;
            }
        }
    }

    bool ScreenIsBlack() {
        Pixels screen;
        if (!CaptureWindow(host->PictureWindow(), &screen)) {
            return false;
        }
        return std::all_of(screen.Data.begin(), screen.Data.end(),
                           [](COLORREF p) { return p == 0; });
    }

    // Plays from `from` until the slider has advanced `frames` times.
    void PlayFrames(int32_t frames) {
        const int32_t target = Progress() + frames;
        ASSERT_TRUE(WaitForProgress(target)) << "progress " << Progress() << " of " << target;
    }

    std::string Label() { return Narrow(host->TimeText()); }
    std::string TextFor(int32_t index) { return Narrow(FormatTimeText(host->Settings(), index)); }

    // The frame starts of the requests since `earlier` of them.
    static std::vector<int32_t> StartsSince(size_t earlier) {
        std::vector<int32_t> starts = LoggedFrameStarts();
        starts.erase(starts.begin(),
                     starts.begin() + static_cast<ptrdiff_t>(std::min(earlier, starts.size())));
        return starts;
    }

    SampleEvent event;
    RecordingSink sink;
    std::unique_ptr<PlayerHost> host;
};

// The children in creation order, as the window lists them.
std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> children;
    for (HWND child = ::GetWindow(parent, GW_CHILD); child;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        children.push_back(child);
    }
    return children;
}

LayoutRect RectInParent(HWND child) {
    RECT r;
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return LayoutRect{r.left, r.top, r.right, r.bottom};
}

TEST_F(PlayerWindow, TemplateIsAnEmptyExtendedChildDialog) {
    HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(206), MAKEINTRESOURCEW(5)); // RT_DIALOG
    ASSERT_NE(found, nullptr);
    const auto* t = static_cast<const uint16_t*>(::LockResource(::LoadResource(nullptr, found)));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t[0], 1);      // dlgVer
    EXPECT_EQ(t[1], 0xFFFF); // signature
    DWORD helpId, exStyle, style;
    std::memcpy(&helpId, t + 2, 4);
    std::memcpy(&exStyle, t + 4, 4);
    std::memcpy(&style, t + 6, 4);
    EXPECT_EQ(helpId, 0u);
    EXPECT_EQ(exStyle, 0u);
    EXPECT_EQ(style, 0x50000048u);
    EXPECT_EQ(t[8], 0); // no controls
    EXPECT_EQ((std::vector<uint16_t>{t[9], t[10], t[11], t[12]}),
              (std::vector<uint16_t>{0, 0, 443, 332})); // position and size
    EXPECT_EQ(t[13], 0);                                // no menu
    EXPECT_EQ(t[14], 0);                                // default class
    EXPECT_EQ(t[15], 0);                                // empty title
    EXPECT_EQ(t[16], 8);                                // points
    EXPECT_EQ(t[17], 400);                              // weight
    EXPECT_EQ(t[18], 0x0100);                           // not italic, character set 1
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(t + 19)), L"MS Shell Dlg");
}

TEST_F(PlayerWindow, ChildrenFollowTheLayoutAtSeveralSizes) {
    for (auto size : {std::pair<int32_t, int32_t>{320, 240}, {640, 480}, {100, 80}}) {
        host->Settings().ViewWidth = size.first;
        host->Settings().ViewHeight = size.second;
        ASSERT_TRUE(host->CreatePlayer());
        const PlayerLayout layout = ComputePlayerLayout(size.first, size.second);
        const std::vector<HWND> children = Children(host->Player().GetSafeHwnd());
        ASSERT_EQ(children.size(), static_cast<size_t>(kLayoutPieceCount));
        for (int i = 0; i < kLayoutPieceCount; ++i) {
            const LayoutRect r = RectInParent(children[i]);
            EXPECT_EQ(r, layout.rects[i])
                << size.first << "x" << size.second << " child " << i << ": " << r.left << ","
                << r.top << "," << r.right << "," << r.bottom;
        }
        // The window keeps the template's size, but never cuts its own children off: the
        // template's 443 x 332 dialog units depend on the dialog font.
        RECT client;
        ::GetClientRect(host->Player().GetSafeHwnd(), &client);
        RECT units = {0, 0, 443, 332};
        ::MapDialogRect(host->Player().GetSafeHwnd(), &units);
        EXPECT_EQ(client.right, std::max<LONG>(units.right, layout[kBottomBar].right));
        EXPECT_EQ(client.bottom, std::max<LONG>(units.bottom, layout[kBottomBar].bottom));
        EXPECT_EQ(children[kSlider], host->SliderWindow());
        EXPECT_EQ(children[kPicture], host->PictureWindow());
        EXPECT_TRUE(::GetWindowLongW(host->SliderWindow(), GWL_STYLE) & SS_NOTIFY);
        EXPECT_EQ(Label(), "--:--:--/00:00:10");
        EXPECT_EQ(Progress(), 0);
        // Each decoration shows its own bitmap: the grey side borders, the white bottom bar in
        // the gap before the time label.
        const int32_t w = layout.width;
        const int32_t h = layout.height;
        HWND player = host->Player().GetSafeHwnd();
        EXPECT_EQ(PixelAt(player, 3, h / 2), RGB(64, 64, 64));
        EXPECT_EQ(PixelAt(player, w + 11, h / 2), RGB(64, 64, 64));
        if (w >= 147) {
            EXPECT_EQ(PixelAt(player, w - 96, h + 20), RGB(255, 255, 255));
        }

        // Later changes of the picture size leave an existing window as it is.
        host->Settings().ViewWidth = 500;
        host->Settings().ViewHeight = 100;
        host->Player().StopPlayback(false);
        Pump(100);
        EXPECT_EQ(RectInParent(children[kTimeLabel]), layout[kTimeLabel]);
        EXPECT_EQ(RectInParent(children[kPicture]), layout[kPicture]);
        host->Settings().ViewWidth = size.first;
        host->Settings().ViewHeight = size.second;

        // The slider works even in the narrow layout: End takes it to the top of its range.
        ::SendMessageW(host->SliderWindow(), WM_KEYDOWN, VK_END, 0);
        EXPECT_EQ(Progress(), 100);
        host->DestroyPlayer();
        EXPECT_EQ(Progress(), 0);
    }
}

TEST_F(PlayerWindow, FirstTextBeforeTheTimesAreSet) {
    host->Settings().EventStartTime = 0;
    host->Settings().EventEndTime = 0;
    ASSERT_TRUE(host->CreatePlayer());
    EXPECT_EQ(Label(), "--:--:--/00:00:00");
}

TEST_F(PlayerWindow, OperationsWithoutAWindowDoNothing) {
    CMainDialog& player = host->Player();
    player.StartPlayback();
    player.PausePlayback();
    player.ResumePlayback();
    player.StopPlayback(true);
    player.StopPlayback(false);
    EXPECT_EQ(player.GetPlaybackProgress(), 0);
    EXPECT_EQ(player.GetStreamContext(), nullptr);
}

TEST_F(PlayerWindow, PlaysFramesStretchedWithSliderAndLabelFollowing) {
    host->UseEvent(event, 10);
    host->Settings().ViewWidth = 400; // frames are 320x240: shown stretched
    host->Settings().ViewHeight = 300;
    ASSERT_TRUE(host->CreatePlayer());
    host->Player().StartPlayback();
    EXPECT_EQ(Progress(), 10);
    EXPECT_EQ(host->Player().GetStreamContext()->GetFrameInterval(), 100);
    EXPECT_EQ(Label(), "--:--:--/00:00:10"); // unchanged until the first frame

    ASSERT_TRUE(WaitForProgress(11));
    EXPECT_EQ(Progress(), 11);
    EXPECT_EQ(Label(), TextFor(11));
    ExpectShowsFrame(10);

    // One step per frame; the slider names the next frame to fetch.
    for (int step = 0; step < 3; ++step) {
        const int32_t before = Progress();
        ASSERT_TRUE(WaitForProgress(before + 1));
        EXPECT_EQ(Progress(), before + 1);
        EXPECT_EQ(Label(), TextFor(before + 1));
        ExpectShowsFrame(before);
    }
    const std::vector<int32_t> starts = LoggedFrameStarts();
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts.back(), 10);

    // Every frame shown is freed: ten more frames leave the heaps as they were, but for the
    // copies the frame cache keeps (bounded; counted apart).
    const tolvane::FrameCache& cache = host->Player().GetStreamContext()->Cache;
    const size_t before = HeapBytesInUse() - cache.Bytes();
    PlayFrames(10);
    const size_t after = HeapBytesInUse() - cache.Bytes();
    EXPECT_LT(after - std::min(before, after), 2 * ReadFileBytes(FramePath(event.Id, 20)).size());
}

TEST_F(PlayerWindow, StartFrameBeyondFrameCountPinsTheSlider) {
    host->UseEvent(event, 150);
    ASSERT_TRUE(host->CreatePlayer());
    const size_t earlier = LoggedFrameStarts().size(); // the log holds the whole run's requests
    host->Player().StartPlayback();
    EXPECT_EQ(Progress(), 100);
    Pump(600);
    EXPECT_EQ(Progress(), 100);
    const std::vector<int32_t> starts = LoggedFrameStarts();
    ASSERT_GT(starts.size(), earlier);
    EXPECT_EQ(starts[earlier], 99); // the request asks for the event's last frame
}

TEST_F(PlayerWindow, PlaybackStopsAtTheEventsLastFrame) {
    host->UseEvent(event, 95);
    ASSERT_TRUE(host->CreatePlayer());
    const size_t earlier = LoggedFrameStarts().size(); // the log holds the whole run's requests
    host->Player().StartPlayback();
    ASSERT_TRUE(WaitForProgress(100));
    Pump(1000); // ten frame intervals: the server has closed, nothing may come again
    EXPECT_EQ(Progress(), 100);
    EXPECT_EQ(Label(), TextFor(100));
    ExpectShowsFrame(99);
    const std::vector<int32_t> starts = LoggedFrameStarts();
    ASSERT_GT(starts.size(), earlier);
    EXPECT_EQ(starts.size() - earlier, 1u) << "the event was asked for again";
    EXPECT_EQ(starts.back(), 95);

    // Play starts the event again from its start frame.
    host->Player().StartPlayback();
    ASSERT_TRUE(WaitForProgress(96));
    EXPECT_EQ(LoggedFrameStarts().back(), 95);
}

// A whole event tells the page of every frame in order, then of its end, once.
TEST_F(PlayerWindow, AWholeEventFiresEveryFrameThenTheEnd) {
    // The short event (20 frames at the 50 ms floor): every frame and the end are what counts.
    ASSERT_TRUE(LoadSampleEvent(6, &event));
    host->UseEvent(event, 0);
    ASSERT_TRUE(host->CreatePlayer());
    host->Player().StartPlayback();
    ASSERT_TRUE(WaitForProgress(20, 20000));
    Pump(600);
    EXPECT_TRUE(
        sink.FramesThenTheEnd(20, host->Player().GetStreamContext()->FramesPassedOver.load()))
        << Joined(sink.events);
}

TEST_F(PlayerWindow, AnUnseenPictureIsNeitherDecodedNorShownAndComesBackWithTheNewestFrame) {
    ASSERT_TRUE(host->CreatePlayer());
    StreamContext* context = host->Player().GetStreamContext();
    ASSERT_NE(context, nullptr);
    // Hidden with its container, then clipped away by the page: the clock and the reads go on
    // (the slider moves), but no frame is decoded or shown.
    const struct {
        const char* how;
        bool hide;
    } cases[] = {{"container hidden", true}, {"clipped to nothing", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        host->Player().StopPlayback(false);
        Pump(200);
        if (c.hide) {
            ::ShowWindow(host->Window(), SW_HIDE);
        } else {
            host->Player().SetClippedAway(true);
        }
        sink.events.clear();
        const uint32_t unseenBefore = host->Player().FramesUnseen();
        host->Player().StartPlayback();
        PlayFrames(8);
        EXPECT_TRUE(context->IsUnseen());
        EXPECT_EQ(sink.Count("FrameShown"), 0u) << Joined(sink.events);
        EXPECT_GE(host->Player().FramesUnseen() - unseenBefore, 8u);
        host->Player().PausePlayback();
        Pump(300);
        const int32_t paused = Progress();
        if (c.hide) {
            ::ShowWindow(host->Window(), SW_SHOWNA);
            host->Player().ResumePlayback();
            PlayFrames(2); // the first frame seen again is decoded by the window, the next ones
                           // by the worker again
            host->Player().PausePlayback();
            Pump(300);
            EXPECT_FALSE(context->IsUnseen());
            EXPECT_GE(sink.Count("FrameShown"), 1u);
            ExpectShowsFrame(Progress() - 1);
        } else {
            // Paused while clipped away: the page scrolls back and the newest frame read shows.
            host->Player().SetClippedAway(false);
            EXPECT_FALSE(context->IsUnseen());
            ExpectShowsFrame(paused - 1);
        }
    }
}

// Unseen, the window hears of the frames read only now and then (each message is a round trip
// through the Wine server), yet GetEventProgress follows every frame read; seen again while
// playing, the newest frame read shows at once with the slider and the label at it; played to its
// end unseen, the event ends at its last frame, told once, and that frame shows when the page
// scrolls back.
TEST_F(PlayerWindow, AnUnseenPictureHearsOfItsFramesNowAndThenAndEndsAtTheLastFrame) {
    host->UseEvent(event, 60); // 40 frames of 100 ms
    ASSERT_TRUE(host->CreatePlayer());
    const HWND player = host->Player().GetSafeHwnd();
    host->Player().SetClippedAway(true);
    int messages = 0;
    const auto pumpCounting = [&](const std::function<bool()>& done, int ms) {
        const double end = NowMs() + ms;
        while (!done() && NowMs() < end) {
            MSG msg;
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                messages += msg.message == tolvane::WM_FRAME_READY && msg.hwnd == player;
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
        return done();
    };
    const double started = NowMs();
    host->Player().StartPlayback();
    ASSERT_TRUE(pumpCounting([&] { return Progress() >= 75; }, 20000));
    // Fifteen frames read: a notice every 0.5 s, not a message a frame.
    EXPECT_LE(messages, 2 + static_cast<int>((NowMs() - started) / 500))
        << host->Player().FramesUnseen() << " frames unseen";
    EXPECT_EQ(sink.Count("FrameShown"), 0u) << Joined(sink.events);

    host->Player().SetClippedAway(false); // at once, with nothing pumped
    const int32_t shown = host->Player().GetShownFrame();
    EXPECT_GE(shown, 74);
    ExpectShowsFrame(shown);
    EXPECT_EQ(host->Player().GetSlider()->GetPosition(), shown + 1);
    EXPECT_EQ(Label(), TextFor(shown + 1));

    ASSERT_TRUE(WaitForProgress(80));
    host->Player().SetClippedAway(true);
    ASSERT_TRUE(pumpCounting([&] { return sink.Count("PlaybackEnded") > 0; }, 20000));
    Pump(300);
    EXPECT_EQ(sink.Count("PlaybackEnded"), 1u) << Joined(sink.events);
    EXPECT_EQ(Progress(), 100);
    EXPECT_EQ(Label(), TextFor(100));
    host->Player().SetClippedAway(false);
    ExpectShowsFrame(99);
    EXPECT_EQ(host->Player().GetShownFrame(), 99);
}

// Run beside a server that drops every connection after ten frames, at once or after a stall
// (see CMakeLists.txt): each new request asks from the next frame to show, and the event plays to
// its last frame, every frame once.
TEST_F(PlayerWindow, DroppingServerPlaysOnFromTheNextFrame) {
    ASSERT_TRUE(host->CreatePlayer());
    const size_t earlier = LoggedFrameStarts().size();
    host->Player().StartPlayback();
    ASSERT_TRUE(WaitForProgress(100, 60000)) << "progress " << Progress();
    Pump(800);
    EXPECT_EQ(Progress(), 100);
    EXPECT_EQ(Label(), "00:00:10/00:00:10");
    ExpectShowsFrame(99);
    EXPECT_EQ(StartsSince(earlier), (std::vector<int32_t>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
    // Every frame told or, on a loaded machine, passed over and counted.
    EXPECT_EQ(sink.Count("FrameShown") + host->Player().GetStreamContext()->FramesPassedOver.load(),
              100u);
    EXPECT_EQ(sink.Count("PlaybackEnded"), 1u);
    EXPECT_EQ(sink.Count("ConnectionFailed"), 0u);
}

// Run beside a server that has 60 of the event's 100 frames (see CMakeLists.txt): playback stops
// at the last frame there is, the page hears of the end once, and nothing is asked again.
TEST_F(PlayerWindow, ShortEventEndsAtItsLastFrame) {
    ASSERT_TRUE(host->CreatePlayer());
    const size_t earlier = LoggedFrameStarts().size();
    host->Player().StartPlayback();
    ASSERT_TRUE(PumpUntil([&] { return sink.Count("PlaybackEnded") > 0; }, 20000));
    const size_t requests = LoggedRequests();
    Pump(1500);
    EXPECT_EQ(LoggedRequests(), requests) << "asked again after the end";
    EXPECT_EQ(Progress(), 60);
    ExpectShowsFrame(59);
    // The one request after the last frame found the stream empty: that is how the end is known.
    EXPECT_EQ(StartsSince(earlier), (std::vector<int32_t>{0, 60}));
    EXPECT_EQ(sink.Count("FrameShown"), 60u);
    EXPECT_EQ(sink.Count("PlaybackEnded"), 1u);
    EXPECT_EQ(sink.Count("ConnectionFailed"), 0u);
    EXPECT_EQ(sink.events.back(), "PlaybackEnded");
}

// The End key and a drag to the slider's right end both show the event's last frame with the
// full time and stop, with one request; so does the End key when a frame shown before its posted
// notice is handled has moved the slider back. Home then plays from the first frame again.
TEST_F(PlayerWindow, SeekToTheEndShowsTheLastFrameAndStops) {
    ASSERT_TRUE(host->CreatePlayer());
    host->Player().StartPlayback();
    PlayFrames(3);
    HWND slider = host->SliderWindow();
    ::SetFocus(slider);
    RECT client;
    ::GetClientRect(slider, &client);
    const int y = client.bottom / 2;
    for (const char* how : {"End key", "End key, a frame before its notice", "drag"}) {
        const size_t earlier = LoggedFrameStarts().size();
        const size_t ends = sink.Count("PlaybackEnded");
        if (std::string(how) == "drag") {
            ::SendMessageW(slider, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(client.right / 3, y));
            ::SendMessageW(slider, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(client.right - 4, y));
            ::SendMessageW(slider, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(client.right + 40, y));
            Pump(200);
            ::SendMessageW(slider, WM_LBUTTONUP, 0, MAKELPARAM(client.right + 40, y));
        } else {
            ::SendMessageW(slider, WM_KEYDOWN, VK_END, 0);
            if (std::string(how) != "End key") {
                host->Player().GetSlider()->SetPosition(5); // as a frame shown meanwhile does
            }
        }
        ASSERT_TRUE(PumpUntil([&] { return sink.Count("PlaybackEnded") > ends; }, 5000))
            << how << ", progress " << Progress() << ", events " << Joined(sink.events)
            << ", requests from " << Joined(StartsSince(earlier));
        Pump(1000);
        EXPECT_EQ(Progress(), 100) << how;
        EXPECT_EQ(Label(), "00:00:10/00:00:10") << how;
        ExpectShowsFrame(99);
        EXPECT_EQ(StartsSince(earlier), std::vector<int32_t>{99}) << how;
        EXPECT_EQ(sink.events.back(), "PlaybackEnded") << how;
        EXPECT_EQ(sink.Matching("FrameShown").back(), "FrameShown 99") << how;

        // Home seeks to the first frame, and playback goes on from there.
        const size_t before = LoggedFrameStarts().size();
        ::SendMessageW(slider, WM_KEYDOWN, VK_HOME, 0);
        ASSERT_TRUE(PumpUntil([&] { return Progress() >= 2; }, 5000)) << how;
        EXPECT_EQ(StartsSince(before).front(), 0) << how;
        ExpectShowsFrame(Progress() - 1);
    }
}

// Refused streams are tried again less and less often, each attempt reported with its status;
// a cookie set meanwhile is sent from the next attempt on, so Pause and Resume then play.
TEST_F(PlayerWindow, RefusalsBackOffAndReportTheirStatus) {
    SampleEvent guarded;
    ASSERT_TRUE(LoadSampleEvent(3, &guarded));
    struct Case {
        const char* name;
        int32_t eventId;
        uint32_t startFrame;
        int32_t port; // 0: the server's
        int32_t status;
        uint32_t frames; // FrameCount as the page sets it; 0: the event's
    };
    // The page claims 200 frames of an event of 100: the request for frame 150 goes out as it
    // is, and the server's stream past its last frame is empty.
    const Case cases[] = {
        {"401 without the cookie", guarded.Id, 0, 0, 401, 0},
        {"404 for an unknown event", 77, 0, 0, 404, 0},
        {"empty stream past the last frame", event.Id, 150, 0, 0, 200},
        {"refused port", event.Id, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        host->DestroyPlayer();
        sink.events.clear();
        host->UseEvent(c.eventId == guarded.Id ? guarded : event, c.startFrame);
        host->Settings().EventID = static_cast<uint32_t>(c.eventId);
        host->Settings().Cookie = u"";
        if (c.port) {
            host->Settings().Port = c.port;
        }
        if (c.frames) {
            host->Settings().FrameCount = c.frames;
        }
        ASSERT_TRUE(host->CreatePlayer()) << c.name;
        const size_t earlier = LoggedRequests();
        host->Player().StartPlayback();
        Pump(6000);
        const std::vector<std::string> failures = sink.Matching("ConnectionFailed");
        EXPECT_GE(failures.size(), 3u) << c.name;
        EXPECT_LE(failures.size(), 8u) << c.name;
        for (const std::string& f : failures) {
            EXPECT_EQ(f, "ConnectionFailed " + std::to_string(c.status)) << c.name;
        }
        if (!c.port) {
            // One request per attempt, and for the 401 one more: the first attempt's answer with
            // the credentials (which the later attempts send at once).
            EXPECT_EQ(LoggedRequests() - earlier, failures.size() + (c.status == 401 ? 1 : 0))
                << c.name;
        }
        EXPECT_EQ(Progress(),
                  static_cast<int32_t>(std::min<uint32_t>(c.startFrame, c.frames ? c.frames : 100)))
            << c.name;
    }

    // The guarded event again: the cookie arrives while refused, and Pause and Resume play.
    host->DestroyPlayer();
    host->UseEvent(guarded, 0);
    host->Settings().Cookie = u"";
    ASSERT_TRUE(host->CreatePlayer());
    host->Player().StartPlayback();
    ASSERT_TRUE(PumpUntil([&] { return sink.Count("ConnectionFailed 401") > 0; }, 5000));
    host->Player().GetStreamContext()->SetCookie(u"tolvane_session=sample");
    host->Player().PausePlayback();
    host->Player().ResumePlayback();
    ASSERT_TRUE(WaitForProgress(2, 3000)) << "the next attempt waited for the back-off";
}

// The label's total follows the event's times when they change after the window exists, and the
// label's window text is what it draws.
TEST_F(PlayerWindow, LabelFollowsTheTimesAndKeepsItsWindowText) {
    host->Settings().EventStartTime = 0;
    host->Settings().EventEndTime = 0;
    ASSERT_TRUE(host->CreatePlayer());
    EXPECT_EQ(Label(), "--:--:--/00:00:00");
    host->Settings().EventEndTime = 600;
    host->Player().EventValuesChanged();
    EXPECT_EQ(Label(), "--:--:--/00:10:00");
    // The label's own text, which it draws, is its window text.
    const std::wstring& drawn = host->Player().GetTimeLabel()->GetLabelText();
    EXPECT_EQ(Narrow(std::u16string(drawn.begin(), drawn.end())), Label());
    // Set after PlayEvent too (the page may set them in any order): the next change shows.
    host->Settings().EventStartTime = 100;
    host->Settings().EventEndTime = 110;
    host->Player().StartPlayback();
    EXPECT_EQ(Label(), "--:--:--/00:00:10");
    ASSERT_TRUE(WaitForProgress(2));
    host->Settings().FrameCount = 50; // the same position is now twice as far into the event
    host->Player().EventValuesChanged();
    EXPECT_EQ(Label(), TextFor(Progress()));
}

TEST_F(PlayerWindow, FrameCountZeroKeepsSliderAtZeroAndShowsTheWholeLength) {
    host->Settings().FrameCount = 0;
    ASSERT_TRUE(host->CreatePlayer());
    host->Player().StartPlayback();
    EXPECT_EQ(host->Player().GetStreamContext()->GetFrameInterval(), 400);
    ASSERT_TRUE(PumpUntil([&] { return Label() == "00:00:10/00:00:10"; }, 5000)) << Label();
    Pump(900); // two more frames at 400 ms
    EXPECT_EQ(Progress(), 0);
    EXPECT_LT(DistanceToFrame(0), 1e8); // something was shown and can be read back
}

// Values a careless page may set: the slider still counts the frames shown, the label never
// shows a negative or wrapped time, and the request asks for the start frame.
TEST_F(PlayerWindow, OddEventValuesKeepLabelSliderAndRequestMeaningful) {
    const struct {
        const char* behaviour;
        uint32_t frames;
        uint32_t start;
        bool endBeforeStart;
        int32_t interval;
        const char* label; // after some frames: the elapsed time is below a second in each case
    } cases[] = {
        {"FrameCount 2^31", 0x80000000u, 0, false, 50, "00:00:00/00:00:10"},
        {"FrameCount 2^32 - 1, from frame 10", UINT32_MAX, 10, false, 50, "00:00:00/00:00:10"},
        {"EventEndTime 50 s before EventStartTime", 100, 10, true, 400, "00:00:00/00:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        host->UseEvent(event, c.start);
        host->Settings().FrameCount = c.frames;
        if (c.endBeforeStart) {
            host->Settings().EventEndTime = host->Settings().EventStartTime - 50;
        }
        ASSERT_TRUE(host->CreatePlayer());
        const size_t earlier = LoggedFrameStarts().size();
        host->Player().StartPlayback();
        EXPECT_EQ(Progress(), static_cast<int32_t>(c.start));
        EXPECT_EQ(host->Player().GetStreamContext()->GetFrameInterval(), c.interval);
        ASSERT_TRUE(WaitForProgress(static_cast<int32_t>(c.start) + 3));
        EXPECT_EQ(Label(), c.label);
        const std::vector<int32_t> starts = LoggedFrameStarts();
        ASSERT_GT(starts.size(), earlier);
        EXPECT_EQ(starts[earlier], static_cast<int32_t>(c.start));
        host->Player().StopPlayback(false);
        EXPECT_EQ(Progress(), 0);
        EXPECT_EQ(Label(), std::string("--:--:--") + std::strchr(c.label, '/'));
        host->DestroyPlayer();
    }
}

TEST_F(PlayerWindow, PauseKeepsPictureAndSliderAndResumeAsksFromTheSlider) {
    ASSERT_TRUE(host->CreatePlayer());
    host->Player().StartPlayback();
    PlayFrames(5);
    host->Player().PausePlayback();
    Pump(300); // a frame already on its way may still land
    const int32_t paused = Progress();
    Pixels before;
    ASSERT_TRUE(CaptureWindow(host->PictureWindow(), &before));
    Pump(800);
    EXPECT_EQ(Progress(), paused);
    Pixels after;
    ASSERT_TRUE(CaptureWindow(host->PictureWindow(), &after));
    EXPECT_LT(MeanDifference(before, after), 0.5);
    ExpectShowsFrame(paused - 1);

    host->Player().ResumePlayback();
    ASSERT_TRUE(WaitForProgress(paused + 1));
    EXPECT_EQ(LoggedFrameStarts().back(), paused);
    ExpectShowsFrame(paused);
}

TEST_F(PlayerWindow, StopWithSeekShowsFrameZeroAndWithoutSeekTurnsBlack) {
    ASSERT_TRUE(host->CreatePlayer());
    host->Player().StartPlayback();
    PlayFrames(8);

    host->Player().StopPlayback(true);
    EXPECT_EQ(Progress(), 0);
    EXPECT_EQ(Label(), "--:--:--/00:00:10");
    ASSERT_TRUE(PumpUntil([&] { return DistanceToFrame(0) < kSameFrame; }, 5000));
    Pump(500);
    EXPECT_EQ(Progress(), 0); // the first frame moves neither slider nor label
    EXPECT_EQ(Label(), "--:--:--/00:00:10");
    EXPECT_EQ(LoggedFrameStarts().back(), 0);

    host->Player().StartPlayback();
    PlayFrames(3);
    host->Player().StopPlayback(false);
    EXPECT_EQ(Progress(), 0);
    EXPECT_EQ(Label(), "--:--:--/00:00:10");
    ASSERT_TRUE(PumpUntil([&] { return ScreenIsBlack(); }, 3000));
    Pump(500);
    EXPECT_TRUE(ScreenIsBlack());
    EXPECT_EQ(Progress(), 0);
}

TEST_F(PlayerWindow, KeyOnTheFocusedSliderSeeks) {
    ASSERT_TRUE(host->CreatePlayer());
    host->Player().StartPlayback();
    PlayFrames(3);
    ::SetFocus(host->SliderWindow());
    ASSERT_EQ(::GetFocus(), host->SliderWindow());
    // Page Down: 20 frames on; the slider posts its move and the stream asks from there.
    ::SendMessageW(host->SliderWindow(), WM_KEYDOWN, VK_NEXT, 0);
    const int32_t target = Progress();
    ASSERT_TRUE(PumpUntil(
        [&] {
            const auto starts = LoggedFrameStarts();
            return !starts.empty() && starts.back() >= target;
        },
        3000));
    ASSERT_TRUE(WaitForProgress(target + 1));
    // Frames fetched before the seek may land first; the request names the new position.
    EXPECT_GE(LoggedFrameStarts().back(), 20);
    const int32_t now = Progress();
    ASSERT_TRUE(WaitForProgress(now + 1));
    ExpectShowsFrame(Progress() - 1);
}

// The drag ends by the button's release, or by another window taking the mouse mid-drag: either
// way playback resumes from the thumb, and hovering afterwards moves nothing.
TEST_F(PlayerWindow, MouseDragPausesThenResumesFromTheThumb) {
    const struct {
        const char* behaviour;
        bool captureLost;
    } cases[] = {{"button released", false}, {"mouse captured by another window", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        ASSERT_TRUE(host->CreatePlayer());
        host->Player().StartPlayback();
        PlayFrames(3);
        HWND slider = host->SliderWindow();
        RECT client;
        ::GetClientRect(slider, &client);
        // Press on the channel far right of the thumb, drag to the middle, hold there.
        const int y = client.bottom / 2;
        ::SendMessageW(slider, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(client.right - 20, y));
        ::SendMessageW(slider, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(client.right / 2, y));
        Pump(400);
        const int32_t held = Progress();
        EXPECT_GT(held, 30);
        Pump(600);
        EXPECT_EQ(Progress(), held); // paused while the thumb is held
        if (c.captureLost) {
            ::SetCapture(host->PictureWindow());
        } else {
            ::SendMessageW(slider, WM_LBUTTONUP, 0, MAKELPARAM(client.right / 2, y));
        }
        ASSERT_TRUE(WaitForProgress(held + 1));
        EXPECT_EQ(LoggedFrameStarts().back(), held);
        ExpectShowsFrame(held);
        ::ReleaseCapture();
        host->Player().PausePlayback();
        Pump(300);
        const int32_t paused = Progress();
        ::SendMessageW(slider, WM_MOUSEMOVE, 0, MAKELPARAM(client.right - 5, y));
        ::SendMessageW(slider, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(5, y));
        Pump(300);
        EXPECT_EQ(Progress(), paused) << "hovering moved the thumb";
        host->DestroyPlayer();
    }
}

TEST_F(PlayerWindow, ResumeWithoutStartPlaysFromTheSliderAtTheFirstPace) {
    ASSERT_TRUE(host->CreatePlayer());
    ::SendMessageW(host->SliderWindow(), WM_KEYDOWN, VK_RIGHT, 0); // position 1 of 0..100
    host->Player().ResumePlayback();
    EXPECT_EQ(host->Player().GetStreamContext()->GetFrameInterval(), 400);
    ASSERT_TRUE(WaitForProgress(2));
    EXPECT_EQ(LoggedFrameStarts().back(), 1);
    ExpectShowsFrame(1);
}

TEST_F(PlayerWindow, ClickWithoutMovingPlaysFromTheSliderAfterAStop) {
    ASSERT_TRUE(host->CreatePlayer());
    host->Player().StartPlayback();
    PlayFrames(2);
    host->Player().StopPlayback(false);
    ASSERT_TRUE(PumpUntil([&] { return ScreenIsBlack(); }, 3000));
    HWND slider = host->SliderWindow();
    RECT client;
    ::GetClientRect(slider, &client);
    const LPARAM onThumb = MAKELPARAM(6, client.bottom / 2); // the thumb stands at 0
    ::SendMessageW(slider, WM_LBUTTONDOWN, MK_LBUTTON, onThumb);
    ::SendMessageW(slider, WM_LBUTTONUP, 0, onThumb);
    ASSERT_TRUE(WaitForProgress(1));
    EXPECT_EQ(LoggedFrameStarts().back(), 0);
    ExpectShowsFrame(0);
}

// The credentials of the Basic authorization come from the settings: event 3 asks for them and
// for the login cookie.
TEST_F(PlayerWindow, CredentialsAndCookieComeFromTheSettings) {
    SampleEvent guarded;
    ASSERT_TRUE(LoadSampleEvent(3, &guarded));
    host->UseEvent(guarded, 0);
    host->Settings().Cookie = u"tolvane_session=sample";
    ASSERT_TRUE(host->CreatePlayer());
    host->Player().StartPlayback();
    ASSERT_TRUE(WaitForProgress(2));
    host->DestroyPlayer();

    host->Settings().Password = u"not-the-password";
    ASSERT_TRUE(host->CreatePlayer());
    host->Player().StartPlayback();
    Pump(800);
    EXPECT_EQ(Progress(), 0); // refused: no frame
    host->DestroyPlayer();

    // A cookie given to the live context is used from the next connection on.
    host->Settings().Password = kDefaultPassword;
    host->Settings().Cookie = u"tolvane_session=other";
    ASSERT_TRUE(host->CreatePlayer());
    host->Player().GetStreamContext()->SetCookie(u"tolvane_session=sample");
    host->Player().StartPlayback();
    ASSERT_TRUE(WaitForProgress(2));
}

TEST_F(PlayerWindow, DestroyWhilePlayingIsPromptAndTheWindowComesBack) {
    // The short event (20 frames at the 50 ms floor): each round only needs frames to come.
    ASSERT_TRUE(LoadSampleEvent(6, &event));
    host->UseEvent(event, 0);
    const size_t frameBytes = ReadFileBytes(FramePath(event.Id, 1)).size();
    ASSERT_GT(frameBytes, 0u);
    size_t baseline = 0;
    for (int round = 0; round < 12; ++round) {
        ASSERT_TRUE(host->CreatePlayer()) << round;
        host->Player().StartPlayback();
        PlayFrames(2);
        // Not pumping: the next frame is queued and its announcement waits when the window goes.
        ::Sleep(250);
        ASSERT_GE(host->Player().GetStreamContext()->Frames.Count(), 1u) << round;
        const double start = NowMs();
        host->DestroyPlayer();
        const double took = NowMs() - start;
        EXPECT_LT(took, 1000.0) << "round " << round;
        EXPECT_EQ(host->Player().GetPlaybackProgress(), 0);
        EXPECT_EQ(host->Player().GetStreamContext(), nullptr);
        Pump(150); // late announcements of the old worker find no window
        if (round == 2) {
            baseline = HeapBytesInUse();
        }
    }
    // Nine more windows, each gone with a frame still queued: no frame stays behind.
    const size_t grown = HeapBytesInUse() - std::min(baseline, HeapBytesInUse());
    EXPECT_LT(grown, 3 * frameBytes) << "heaps grew by " << grown << " bytes over 9 windows";

    // And a window made again on the same object plays from a clean state.
    ASSERT_TRUE(host->CreatePlayer());
    host->Player().StartPlayback();
    PlayFrames(3);
    ExpectShowsFrame(Progress() - 1);
}

// Run beside a server told to stall after three frames (see CMakeLists.txt).
TEST_F(PlayerWindow, StalledServerDestroyIsPromptAndNextWindowPlays) {
    ASSERT_TRUE(host->CreatePlayer());
    host->Player().StartPlayback();
    PlayFrames(3);
    Pump(800); // the server now holds the connection without sending
    const int32_t stalled = Progress();
    EXPECT_LE(stalled, 4);
    const double start = NowMs();
    host->DestroyPlayer();
    const double took = NowMs() - start;
    EXPECT_LT(took, 1000.0);
    std::printf("destroy while the server stalls: %.1f ms\n", took);
    Pump(1500); // a worker that outlived the window's wait ends on its own

    ASSERT_TRUE(host->CreatePlayer());
    host->Player().StartPlayback();
    PlayFrames(2);
}

// A step to a frame read before is shown from the frame cache at once, with no request; one to
// a frame never read asks the server for that one frame. Slider, label and FrameShown follow,
// and a step while playing pauses first.
TEST_F(PlayerWindow, StepFrameShowsFromTheCacheWithoutARequestAndOtherwiseAsksForOneFrame) {
    ASSERT_TRUE(host->CreatePlayer());
    host->Player().StartPlayback();
    PlayFrames(6); // frames 0 to 5 read, so cached
    sink.events.clear();
    host->Player().StepFrame(-3); // while playing: pauses, then steps back from the frame shown
    Pump(300);                    // a frame already on its way is dropped, not shown over the step
    EXPECT_EQ(sink.Count("PlaybackPaused"), 1u) << Joined(sink.events);
    const int32_t onScreen = Progress() - 1;
    const size_t earlier = LoggedFrameStarts().size();
    host->Player().StepFrame(-2);
    EXPECT_EQ(Progress(), onScreen - 2 + 1) << "at once, from the cache";
    EXPECT_EQ(Label(), TextFor(onScreen - 2 + 1));
    ExpectShowsFrame(onScreen - 2);
    Pump(300);
    EXPECT_EQ(LoggedFrameStarts().size(), earlier) << "no request";
    EXPECT_EQ(sink.Matching("FrameShown").back(), "FrameShown " + std::to_string(onScreen - 2));

    host->Player().StepFrame(40); // never read: one one-frame request
    ASSERT_TRUE(WaitForProgress(onScreen - 2 + 40 + 1));
    PumpUntil([&] { return !StartsSince(earlier).empty(); }, 3000); // the server's log follows
    EXPECT_EQ(StartsSince(earlier), std::vector<int32_t>{onScreen - 2 + 40});
    ExpectShowsFrame(onScreen - 2 + 40);
    host->Player().StepFrame(1000); // held to the event's last frame
    ASSERT_TRUE(WaitForProgress(100));
    ExpectShowsFrame(99);
    EXPECT_EQ(sink.Count("PlaybackPaused"), 1u); // stepping while paused pauses nothing
}

// While paused, the frames a step of one either way would show are decoded ahead at the
// picture's size and zoom: each step shows such a picture, of the right frame forward and back,
// and that frame is then the one on screen (its snapshot, its redraw). After a zoom or a new
// size the pictures are decoded again for it, never shown as they were; another cookie leaves
// none of the old frames to show.
TEST_F(PlayerWindow, StepsWhilePausedShowTheNeighboursDecodedAheadForThePictureAsItIsNow) {
    ASSERT_TRUE(host->CreatePlayer());
    host->Player().StartPlayback();
    PlayFrames(8);
    host->Player().PausePlayback();
    Pump(300); // a frame on its way lands
    const auto settled = [&] {
        return PumpUntil([&] { return host->Player().NeighboursSettled(); }, 10000);
    };
    const auto snapshotOf = [&](int32_t index) {
        const std::string bytes = ReadFileBytes(FramePath(event.Id, index));
        std::string url = "data:image/jpeg;base64,";
        Base64Append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), url);
        return url;
    };
    // The picture on screen against the shown frame decoded afresh at this size and zoom.
    const auto expectFreshDecode = [&](const char* behaviour) {
        Pixels stepped;
        Pixels fresh;
        ASSERT_TRUE(CaptureWindow(host->PictureWindow(), &stepped)) << behaviour;
        const ZoomView zoom = host->Player().GetZoom();
        host->Player().SetZoom(ZoomView{zoom.zoom * 1.5, 0.5, 0.5});
        host->Player().SetZoom(zoom); // a redraw of the frame on screen
        ASSERT_TRUE(CaptureWindow(host->PictureWindow(), &fresh)) << behaviour;
        EXPECT_LT(MeanDifference(stepped, fresh), 0.5) << behaviour;
    };
    int32_t at = Progress() - 1;
    ASSERT_GE(at, 4);
    uint32_t taken = host->Player().StepsFromDecodedPictures();
    const struct {
        const char* behaviour;
        int32_t count;
    } steps[] = {{"back", -1}, {"back again", -1}, {"and again", -1}, {"forward", 1}};
    for (const auto& c : steps) {
        ASSERT_TRUE(settled()) << c.behaviour;
        host->Player().StepFrame(c.count);
        at += c.count;
        EXPECT_EQ(host->Player().StepsFromDecodedPictures(), ++taken) << c.behaviour;
        EXPECT_EQ(host->Player().GetShownFrame(), at) << c.behaviour;
        EXPECT_EQ(Progress(), at + 1) << c.behaviour;
        ExpectShowsFrame(at);
        EXPECT_EQ(host->Player().SnapshotDataUrl(), snapshotOf(at)) << c.behaviour;
    }

    const struct {
        const char* behaviour;
        std::function<void()> change;
        int32_t count;
    } changes[] = {
        {"zoomed in",
         [&] {
             host->Player().SetZoom(ZoomView{2, 0.3, 0.6});
         },
         -1},
        {"the zoomed part moved",
         [&] {
             host->Player().SetZoom(ZoomView{2, 0.7, 0.4});
         },
         1},
        {"at another scale", [&] { host->Player().ApplyDpi(144); }, -1},
        {"zoomed out at that size", [&] { host->Player().SetZoom(ZoomView()); }, 1},
    };
    for (const auto& c : changes) {
        ASSERT_TRUE(settled()) << c.behaviour;
        c.change();
        ASSERT_TRUE(settled()) << c.behaviour;
        host->Player().StepFrame(c.count);
        at += c.count;
        EXPECT_EQ(host->Player().StepsFromDecodedPictures(), ++taken) << c.behaviour;
        EXPECT_EQ(host->Player().GetShownFrame(), at) << c.behaviour;
        expectFreshDecode(c.behaviour);
    }
    EXPECT_EQ(host->Player().GetPictureView()->GetDisplayWidth(),
              ScaleToDpi(host->Settings().ViewWidth, 144));

    // Another cookie: the frames read before are not shown again, decoded or not.
    ASSERT_TRUE(settled());
    const size_t earlier = LoggedFrameStarts().size();
    host->Player().CookieChanged();
    host->Player().StepFrame(-1);
    ASSERT_TRUE(PumpUntil([&] { return host->Player().GetShownFrame() == at - 1; }, 5000))
        << "the step's own request answered";
    EXPECT_EQ(host->Player().StepsFromDecodedPictures(), taken);
    PumpUntil([&] { return !StartsSince(earlier).empty(); }, 3000);
    EXPECT_EQ(StartsSince(earlier), std::vector<int32_t>{at - 1});
}

// Backward from the event's end through the window: every frame shown is this Play's, so the
// slider and FrameShown count down frame by frame to 0, where playback ends.
TEST_F(PlayerWindow, ReversePlayCountsTheSliderDownToTheFirstFrameAndEnds) {
    host->Settings().PlaybackRate = -4;
    ASSERT_TRUE(host->CreatePlayer());
    host->Player().StartPlayback();
    ASSERT_TRUE(PumpUntil([&] { return host->Player().GetShownFrame() == 0; }, 20000))
        << "frame " << host->Player().GetShownFrame() << " on screen";
    Pump(200);
    // At -4 a loaded machine may pass frames over; each is counted.
    const std::vector<std::string> shown = sink.Matching("FrameShown");
    EXPECT_EQ(shown.size() + host->Player().GetStreamContext()->FramesPassedOver.load(), 100u)
        << Joined(shown);
    ASSERT_GE(shown.size(), 2u) << Joined(shown);
    EXPECT_EQ(shown.front(), "FrameShown 99");
    EXPECT_EQ(shown.back(), "FrameShown 0");
    for (size_t i = 1; i < shown.size(); ++i) {
        EXPECT_LT(std::stoi(shown[i].substr(11)), std::stoi(shown[i - 1].substr(11)))
            << Joined(shown);
    }
    EXPECT_EQ(Progress(), 1);
    EXPECT_EQ(Label(), TextFor(1) + " x-4");
    EXPECT_EQ(sink.Count("PlaybackEnded"), 1u) << Joined(sink.events);
    ExpectShowsFrame(0);
}

// The playback keys on the focused slider: + and - (and ] and [) go through the rates, R turns
// the direction, and the label tells the rate; Space plays and pauses; Left and Right step one
// frame while paused. The rate stays across pause, stop and a new play.
TEST_F(PlayerWindow, TheKeysChangeTheRateWhichIsKeptAndTheLabelShows) {
    ASSERT_TRUE(host->CreatePlayer());
    HWND slider = host->SliderWindow();
    const auto key = [&](WPARAM k) { ::SendMessageW(slider, WM_KEYDOWN, k, 0); };
    const struct {
        const char* behaviour;
        WPARAM key;
        double rate;
        const char* suffix;
    } cases[] = {
        {"+ doubles", VK_OEM_PLUS, 2, " x2"},
        {"] goes on up", VK_OEM_6, 4, " x4"},
        {"R turns the direction", 'R', -4, " x-4"},
        {"- slows backward too", VK_OEM_MINUS, -2, " x-2"},
        {"[ slows on", VK_OEM_4, -1, " x-1"},
        {"R again: forward at the event's pace", 'R', 1, ""},
        {"- below 1", VK_SUBTRACT, 0.5, " x0.5"},
        {"+ back to 1", VK_ADD, 1, ""},
    };
    for (const auto& c : cases) {
        key(c.key);
        EXPECT_EQ(host->Player().GetPlaybackRate(), c.rate) << c.behaviour;
        EXPECT_EQ(Label(), TextFor(-1) + c.suffix) << c.behaviour;
    }
    Pump(100);
    EXPECT_EQ(sink.Count("RateChanged"), 8u) << Joined(sink.events);
    EXPECT_EQ(sink.Matching("RateChanged")[2], "RateChanged -4");

    host->Player().SetPlaybackRate(2);
    key(VK_SPACE); // plays from the slider's position at twice the pace
    ASSERT_TRUE(WaitForProgress(4));
    EXPECT_EQ(host->Player().GetStreamContext()->GetPlaybackRate(), 2);
    key(VK_SPACE);
    Pump(300);
    EXPECT_EQ(sink.Count("PlaybackPaused"), 1u);
    const int32_t paused = Progress();
    key(VK_RIGHT); // from the cache or with a one-frame request
    EXPECT_TRUE(PumpUntil([&] { return Progress() == paused + 1; }, 3000))
        << "Right steps one frame while paused";
    key(VK_LEFT);
    key(VK_LEFT);
    EXPECT_EQ(Progress(), paused - 1);
    ExpectShowsFrame(paused - 2);
    EXPECT_EQ(Label(), TextFor(paused - 1) + " x2");

    host->Player().StopPlayback(false);
    host->Player().StartPlayback();
    EXPECT_EQ(host->Player().GetPlaybackRate(), 2);
    EXPECT_EQ(host->Player().GetStreamContext()->GetPlaybackRate(), 2);
    host->Player().SetPlaybackRate(0); // ignored
    host->Player().SetPlaybackRate(std::numeric_limits<double>::quiet_NaN());
    host->Player().SetPlaybackRate(-100); // held to -16
    EXPECT_EQ(host->Player().GetPlaybackRate(), -16);
}

} // namespace
} // namespace tolvane::test

int main(int argc, char** argv) {
    // Each run reads only its own requests from the server's log.
    if (const char* log = std::getenv("TOLVANE_SERVER_LOG")) {
        const std::string path = std::string("Z:") + log;
        HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_ALWAYS, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            ::SetEndOfFile(file);
            ::CloseHandle(file);
        }
    }
    ::OleInitialize(nullptr);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    ::OleUninitialize();
    return result;
}
