// Evidence from an event through tolvane-host.exe against the sample recording server: the
// snapshot is the served frame's bytes, the copied frame is those bytes and that picture, a
// zoomed 4K frame shows the source's own pixels, full screen covers the screen and plays on,
// and SeekToTime lands on the frame of that time with its local time across a daylight-saving
// change (the run's TZ).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/E2eSupport.h"

namespace tolvane::e2e {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadBytes(const std::string& unixPath) {
    std::ifstream in(FromUnix(unixPath).c_str(), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string FramePath(int event, long long frame) {
    char name[16];
    std::snprintf(name, sizeof name, "%04lld.jpg", frame);
    return Env("TOLVANE_EVENTS_DIR") + "/" + std::to_string(event) + "/" + name;
}

// The bytes of a base64 text (RFC 4648); empty when a character is not of the alphabet.
Bytes FromBase64(const std::string& text) {
    Bytes out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int v = c >= 'A' && c <= 'Z'   ? c - 'A'
                : c >= 'a' && c <= 'z' ? c - 'a' + 26
                : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+'             ? 62
                : c == '/'             ? 63
                : c == '='             ? -2
                                       : -1;
        if (v == -1) {
            return {};
        }
        if (v == -2) {
            break;
        }
        bits = (bits << 6) | static_cast<uint32_t>(v);
        if (++count == 4) {
            out.push_back(static_cast<uint8_t>(bits >> 16));
            out.push_back(static_cast<uint8_t>(bits >> 8));
            out.push_back(static_cast<uint8_t>(bits));
            bits = 0;
            count = 0;
        }
    }
    if (count == 3) {
        out.push_back(static_cast<uint8_t>(bits >> 10));
        out.push_back(static_cast<uint8_t>(bits >> 2));
    } else if (count == 2) {
        out.push_back(static_cast<uint8_t>(bits >> 4));
    }
    return out;
}

// The quoted text of a "NAME = "..." (N ms)" line.
std::string QuotedValue(const std::string& line) {
    const size_t open = line.find('"');
    const size_t close = line.rfind('"');
    return open == std::string::npos || close <= open ? std::string()
                                                      : line.substr(open + 1, close - open - 1);
}

// The area average of `from`'s rectangle (left, top, width x height, fractional) into a picture
// of outWidth x outHeight.
Picture Resample(const Picture& from, double left, double top, double width, double height,
                 int outWidth, int outHeight) {
    Picture out;
    out.width = outWidth;
    out.height = outHeight;
    out.rgb.resize(static_cast<size_t>(outWidth) * outHeight * 3);
    const double sx = width / outWidth;
    const double sy = height / outHeight;
    for (int y = 0; y < outHeight; ++y) {
        const int y0 = static_cast<int>(top + y * sy);
        const int y1 = std::max(y0 + 1, static_cast<int>(top + (y + 1) * sy));
        for (int x = 0; x < outWidth; ++x) {
            const int x0 = static_cast<int>(left + x * sx);
            const int x1 = std::max(x0 + 1, static_cast<int>(left + (x + 1) * sx));
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                int n = 0;
                for (int v = y0; v < y1 && v < from.height; ++v) {
                    for (int u = x0; u < x1 && u < from.width; ++u) {
                        sum += from.At(u, v)[c];
                        ++n;
                    }
                }
                out.rgb[(static_cast<size_t>(y) * outWidth + x) * 3 + c] =
                    static_cast<uint8_t>(n ? sum / n + 0.5 : 0);
            }
        }
    }
    return out;
}

constexpr long long kEventOneStartMs = 1767225600000; // sample event 1, 100 ms a frame

TEST(Evidence, TheSnapshotAndTheCopiedFrameAreTheServedFrame) {
    const std::string out = OutDir();
    std::string script = EventSetup(1, ServerPort());
    script += "call PlayEvent\n"
              "wait-progress 10 10000\n"
              "call PauseEvent\n"
              "wait 800\n"
              "get CurrentTime\n"
              "call GetSnapshot\n"
              "key Shift+F10\n"
              "key Apps\n"
              "right-click 160 120 C\n"
              "clipboard " +
              out + "/copied.jpg\n" + "right-click 160 120 S " + out + "/saved.jpg\n" +
              "get CurrentTime\n"
              "right-click 160 120 4\n"
              "get PlaybackRate\n"
              "right-click 160 120 R\n"
              "get PlaybackRate\n";
    DeleteFileW(FromUnix(out + "/saved.jpg").c_str()); // no "replace it?" from an earlier run
    HostRun run = RunHost("snapshot", script, 60);
    ASSERT_TRUE(run.finished) << run.Text();
    const long long time = run.Number("CurrentTime =");
    ASSERT_GT(time, kEventOneStartMs) << run.Text();
    ASSERT_EQ((time - kEventOneStartMs) % 100, 0) << "a frame's own time: " << time;
    const long long frame = (time - kEventOneStartMs) / 100;
    const Bytes served = ReadBytes(FramePath(1, frame));
    ASSERT_GT(served.size(), 1000u);

    // GetSnapshot: a data URL of exactly the served bytes.
    const std::string url = QuotedValue(run.Line("GetSnapshot = "));
    const std::string prefix = "data:image/jpeg;base64,";
    ASSERT_EQ(url.compare(0, prefix.size(), prefix), 0) << url.substr(0, 60);
    EXPECT_TRUE(FromBase64(url.substr(prefix.size())) == served) << "frame " << frame;

    // The menu offered what it should, and Copy frame put the same bytes under JFIF and the
    // picture at its own size as a DIB.
    // Shift+F10 and the menu key opened it too, once each, besides the two right-clicks.
    int menus = 0;
    for (const std::string& l : run.lines) {
        menus += l.rfind("menu ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(menus, 6) << "Shift+F10, the menu key, Copy frame, Save frame as, 4x, Reverse: "
                        << run.Text();
    const std::string menu = run.Line("menu ");
    // The speeds: the rate in force checked; a digit chooses one, R turns the direction.
    EXPECT_NE(menu.find("*&1x"), std::string::npos) << menu;
    EXPECT_NE(menu.find("1&6x"), std::string::npos) << menu;
    EXPECT_NE(menu.find("&Reverse/R"), std::string::npos) << menu;
    EXPECT_NE(run.Line("PlaybackRate = 4"), "") << run.Text();
    EXPECT_NE(run.Line("PlaybackRate = -4"), "") << run.Text();
    EXPECT_NE(menu.find("&Copy frame/Ctrl+C"), std::string::npos) << menu;
    EXPECT_NE(menu.find("&Save frame as..."), std::string::npos) << menu;
    EXPECT_NE(menu.find("[&Zoom reset/0]"), std::string::npos) << "not zoomed: " << menu;
    EXPECT_NE(menu.find("&Full screen/F"), std::string::npos) << menu;
    EXPECT_NE(menu.find("*&Elapsed time"), std::string::npos) << menu;
    EXPECT_NE(run.Line("clipboard JFIF " + std::to_string(served.size()) + " bytes, DIB 320x240"),
              "")
        << run.Text();
    EXPECT_TRUE(ReadBytes(out + "/copied.jpg") == served);
    Picture dib, source;
    ASSERT_TRUE(LoadPicture(out + "/copied.jpg.png", dib));
    ASSERT_TRUE(LoadPicture(FramePath(1, frame), source));
    ASSERT_EQ(dib.width, 320);
    ASSERT_EQ(dib.height, 240);
    // Two decoders of one file: their rounding differs, the picture does not.
    EXPECT_LT(AreaDifference(dib, 0, 0, source, 0, 0, 320, 240), 1.5);
    // Save frame as...: the system's dialog, named from the frame's local time (the run's zone,
    // Europe/Berlin, is an hour ahead in winter), and the bytes received in the chosen file.
    char name[64];
    std::snprintf(name, sizeof name, "event-1-20260101-0100%02lld.%03lld.jpg", frame / 10,
                  frame % 10 * 100);
    const std::string dialog = run.Line("file dialog ");
    EXPECT_NE(dialog.find(std::string(", name ") + name), std::string::npos) << dialog;
    EXPECT_TRUE(ReadBytes(out + "/saved.jpg") == served) << run.Text();
    // Paused all along: the same frame before and after.
    EXPECT_EQ(run.Number("CurrentTime ="), time);
}

// Event 5 (3840x2160) shown at 640x360 and zoomed 4 times: the middle 960x540 of the frame,
// shrunk by 1.5, not the 1/4 decode's 240x135 grown by 2.7.
TEST(Evidence, AZoomed4kFrameShowsItsOwnPixels) {
    const std::string out = OutDir();
    std::string script = EventSetup(5, ServerPort(), 640, 360);
    script += "set Zoom 4\n"
              "call PlayEvent\n"
              "wait-progress 3 30000\n"
              "call PauseEvent\n"
              "wait 2000\n"
              "get CurrentTime\n"
              "screenshot " +
              out + "/zoom4.png\n" + "get ZoomCenterX\n";
    HostRun run = RunHost("zoom4", script, 90);
    ASSERT_TRUE(run.finished) << run.Text();
    const long long start = 1767240000000; // sample event 5
    const long long time = run.Number("CurrentTime =");
    ASSERT_GE(time, start) << run.Text();
    const long long frame = (time - start) / 100;
    Picture shot, source;
    ASSERT_TRUE(LoadPicture(out + "/zoom4.png", shot));
    ASSERT_TRUE(LoadPicture(FramePath(5, frame), source));
    ASSERT_EQ(source.width, 3840);
    const Picture own = Resample(source, 1440, 810, 960, 540, 640, 360);
    const Picture shrunk = Resample(source, 0, 0, 3840, 2160, 960, 540);
    const Picture blownUp = Resample(shrunk, 360, 202.5, 240, 135, 640, 360);
    const double ownDifference = AreaDifference(shot, 8, 0, own, 0, 0, 640, 360);
    const double blownUpDifference = AreaDifference(shot, 8, 0, blownUp, 0, 0, 640, 360);
    EXPECT_LT(ownDifference, 6.0) << "frame " << frame;
    EXPECT_LT(ownDifference * 1.5, blownUpDifference)
        << "own " << ownDifference << ", blown up " << blownUpDifference;
    EXPECT_EQ(run.Line("ZoomCenterX = "), "ZoomCenterX = 0.5");
}

// The wheel zooms at the pointer, a click changes nothing, a drag pans, 0 resets.
TEST(Evidence, TheWheelZoomsAtThePointerAndADragPans) {
    std::string script = EventSetup(1, ServerPort());
    script += "call PlayEvent\n"
              "wait-progress 3 10000\n"
              "call PauseEvent\n"
              "wheel 88 60 2\n" // a quarter across the picture (it starts at x 8)
              "get Zoom\n"
              "get ZoomCenterX\n"
              "get ZoomCenterY\n"
              "mouse-drag 100 100 100 100\n"
              "get ZoomCenterX\n"
              "mouse-drag 168 120 248 120\n" // a quarter of the picture to the right
              "get ZoomCenterX\n"
              "get ZoomCenterY\n"
              "key 0\n"
              "get Zoom\n";
    HostRun run = RunHost("wheel", script, 60);
    ASSERT_TRUE(run.finished) << run.Text();
    std::vector<std::string> values;
    for (const std::string& l : run.lines) {
        if (l.rfind("Zoom", 0) == 0) {
            values.push_back(l);
        }
    }
    const std::vector<std::string> expected = {
        "Zoom = 2",
        "ZoomCenterX = 0.375",
        "ZoomCenterY = 0.375", // the point kept
        "ZoomCenterX = 0.375", // a click: no pan
        "ZoomCenterX = 0.25",
        "ZoomCenterY = 0.375", // what lies left
        "Zoom = 1",
    };
    EXPECT_EQ(values, expected) << run.Text();
}

TEST(Evidence, FullScreenCoversTheScreenPlaysOnAndEscReturns) {
    // One full screen at a time on a Wine desktop that both builds' tests share (one server):
    // under Wine 8 a program leaving full screen on another X display than its desktop's made the
    // X driver unmap a window that was not there (BadWindow on X_UnmapWindow, fatal to the host).
    SharedTurn turn(L"TolvaneFullScreenTurn");
    ASSERT_TRUE(turn.Held()) << "the other build's full-screen case did not end";
    const std::string out = OutDir();
    std::string script = EventSetup(1, ServerPort());
    script += "call PlayEvent\n"
              "wait-progress 5 10000\n"
              "double-click 160 120\n"
              "get FullScreen\n"
              "wait 500\n"
              "screenshot " +
              out + "/full.png\n" + "set FullScreen 0\n" + "key Escape\n" + "get FullScreen\n" +
              "wait 500\n" + "screenshot " + out + "/back.png\n" + "call PauseEvent\n" + "key F\n" +
              "get FullScreen\n" + "destroy\n" + "wait 300\n" + "get FullScreen\n";
    HostRun run = RunHost("fullscreen", script, 60);
    ASSERT_TRUE(run.finished) << run.Text();
    EXPECT_EQ(run.exitCode, 0u) << "destroyed while full screen: " << run.Text();
    EXPECT_EQ(run.Line("FullScreen = "), "FullScreen = true") << run.Text();
    EXPECT_NE(run.Line("line "), "") << "a script may not set FullScreen: " << run.Text();
    // The full-screen window covers the screen, the frame stretched over all but the strip.
    Picture full;
    ASSERT_TRUE(LoadPicture(out + "/full.png", full));
    EXPECT_EQ(full.width, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(full.height, GetSystemMetrics(SM_CYSCREEN));
    const Picture small = Resample(full, 8, 0, full.width - 16, full.height - 35, 320, 240);
    const FrameMatch match = IdentifyFrame(small, 0, 0, 320, 240, 1);
    EXPECT_GE(match.frame, 5) << "a frame of the playing event";
    EXPECT_LT(match.difference * 2, match.runnerUp) << "the frame is not told apart";
    // Back in the page, at the page's size, still playing.
    Picture back;
    ASSERT_TRUE(LoadPicture(out + "/back.png", back));
    EXPECT_EQ(back.width, 336);
    EXPECT_EQ(back.height, 275);
    bool sawFalse = false;
    for (const std::string& l : run.lines) {
        sawFalse = sawFalse || l == "FullScreen = false";
    }
    EXPECT_TRUE(sawFalse) << run.Text();
    EXPECT_NE(run.Line("event FullScreenChanged True"), "") << run.Text();
    EXPECT_NE(run.Line("event FullScreenChanged False"), "") << run.Text();
    // The changes of size neither repeat a frame nor go back: every FrameShown comes after the
    // one before. It may jump: a change of size that holds the window's thread for several
    // intervals leaves playback that far behind, and at the event's own pace the frames then due
    // are passed over to catch up (counted; the worker's and the player window's tests hold the
    // count).
    long long last = -1;
    int frames = 0;
    for (const std::string& l : run.lines) {
        if (l.rfind("event FrameShown ", 0) == 0) {
            const long long shown = std::atoll(l.c_str() + 17);
            if (last >= 0) {
                EXPECT_GT(shown, last) << run.Text();
            }
            last = shown;
            ++frames;
        }
    }
    EXPECT_GT(frames, 10) << "playback went on";
}

// 2026-03-29 01:00 UTC: Central European summer time starts (02:00 local becomes 03:00). The
// event's 100 frames span 5 s on each side of it; the run's TZ is Europe/Berlin, from which Wine
// takes the system's time zone.
TEST(Evidence, SeekToTimeLandsOnTheFrameAndItsLocalTimeAcrossTheChange) {
    const std::string out = OutDir();
    ClearServerLog();
    const long long change = 1774746000;
    std::string script = EventSetup(1, ServerPort());
    script += "set EventStartTime " + std::to_string(change - 5) +
              "\n"
              "set EventEndTime " +
              std::to_string(change + 5) +
              "\n"
              "set EventTimeStamp " +
              std::to_string((change - 5) * 1000) +
              "\n"
              "set TimeDisplay 1\n"
              "call SeekToTime " +
              std::to_string(change * 1000 - 50) +
              "\n"
              "wait 1500\n"
              "progress\n"
              "get CurrentTime\n"
              "screenshot " +
              out + "/dst-before.png\n" + "call SeekToTime " + std::to_string(change * 1000) +
              "\n"
              "wait 1500\n"
              "progress\n"
              "get CurrentTime\n"
              "screenshot " +
              out + "/dst-after.png\n";
    HostRun run = RunHost("dst", script, 60);
    ASSERT_TRUE(run.finished) << run.Text();
    EXPECT_NE(run.Line("progress 49 of 100, 2026-03-29 01:59:59.9"), "") << run.Text();
    EXPECT_NE(run.Line("progress 50 of 100, 2026-03-29 03:00:00.0"), "") << run.Text();
    EXPECT_NE(run.Line("CurrentTime = " + std::to_string(change * 1000 - 100)), "");
    EXPECT_NE(run.Line("CurrentTime = " + std::to_string(change * 1000)), "");
    Picture before, after;
    ASSERT_TRUE(LoadPicture(out + "/dst-before.png", before));
    ASSERT_TRUE(LoadPicture(out + "/dst-after.png", after));
    EXPECT_EQ(IdentifyFrame(before, 8, 0, 320, 240, 1).frame, 49);
    EXPECT_EQ(IdentifyFrame(after, 8, 0, 320, 240, 1).frame, 50);
    // The server was asked from those frames.
    const std::string log = ServerLog();
    EXPECT_NE(log.find("(event 1 from frame 49)"), std::string::npos) << log;
    EXPECT_NE(log.find("(event 1 from frame 50)"), std::string::npos) << log;
}

} // namespace
} // namespace tolvane::e2e
