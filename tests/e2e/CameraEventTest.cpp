// Events of today's cameras through tolvane-host.exe against the sample recording server:
// 1920x1080 (event 4) and 3840x2160 (event 5) frames of about 250 KB and 900 KB play whole,
// shrunk to 640x360 and at their own size, and the last picture is the event's last frame; the
// process's memory stays within what the frames in flight may hold over 200 frames of event 5.
// Beside a misbehaving server: unsized parts of about 1 MB play, and a part of 16 MiB + 1 byte is
// skipped and the next one plays.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "imaging/JpegDecoder.h"
#include "playback/FrameDecoders.h"
#include "tests/e2e/E2eSupport.h"

namespace tolvane::e2e {
namespace {

const int kPictureLeft = 8;

// A frame of the event, shrunk by a whole factor with an area average (1 keeps it).
Picture EventFrame(int event, int frame, int factor) {
    char name[16];
    std::snprintf(name, sizeof name, "/%04d.jpg", frame);
    Picture full;
    EXPECT_TRUE(LoadPicture(Env("TOLVANE_EVENTS_DIR") + "/" + std::to_string(event) + name, full))
        << "event " << event << " frame " << frame;
    if (factor == 1 || full.width == 0) {
        return full;
    }
    Picture small;
    small.width = full.width / factor;
    small.height = full.height / factor;
    small.rgb.resize(static_cast<size_t>(small.width) * small.height * 3);
    for (int y = 0; y < small.height; ++y) {
        for (int x = 0; x < small.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = 0; dy < factor; ++dy) {
                    for (int dx = 0; dx < factor; ++dx) {
                        sum += full.At(x * factor + dx, y * factor + dy)[c];
                    }
                }
                small.rgb[(static_cast<size_t>(y) * small.width + x) * 3 + c] =
                    static_cast<uint8_t>((sum + factor * factor / 2) / (factor * factor));
            }
        }
    }
    return small;
}

// The picture area of a screenshot shows frame `frame` of the event and not the one before
// (whose sensor noise differs everywhere): compared over the part of the picture that the
// screen holds, since a window larger than the screen is captured black beyond it.
void ExpectShowsFrame(const std::string& shot, int event, int frame, int factor) {
    Picture picture;
    ASSERT_TRUE(LoadPicture(OutDir() + "/" + shot, picture)) << shot;
    const Picture expected = EventFrame(event, frame, factor);
    const Picture before = EventFrame(event, frame - 1, factor);
    ASSERT_GT(expected.width, 0);
    const int width = std::min(
        {expected.width, picture.width - kPictureLeft, ::GetSystemMetrics(SM_CXSCREEN) - 64});
    const int height =
        std::min({expected.height, picture.height, ::GetSystemMetrics(SM_CYSCREEN) - 64});
    ASSERT_GT(width, 100) << shot;
    ASSERT_GT(height, 100) << shot;
    const double same = AreaDifference(picture, kPictureLeft, 0, expected, 0, 0, width, height);
    const double other = AreaDifference(picture, kPictureLeft, 0, before, 0, 0, width, height);
    // Another decoder and, shrunk, another filter than the reference's: a few levels apart.
    EXPECT_LT(same, 8.0) << shot << " does not show frame " << frame;
    EXPECT_LT(same * 1.5, other) << shot << ": frame " << frame << " not told from the one before";
}

// Plays the event at the view size until `frames` are shown, then takes a screenshot.
HostRun PlayAndShoot(const std::string& name, int event, int port, int width, int height,
                     int frames) {
    std::string script = EventSetup(event, port, width, height);
    script += "call PlayEvent\n"
              "wait-progress " +
              std::to_string(frames) +
              " 120000\n"
              "screenshot " +
              OutDir() + "/" + name +
              ".png\n"
              "call GetEventProgress\n"
              "destroy\n";
    return RunHost(name, script, 240);
}

TEST(CameraEvent, EventsFourAndFivePlayWholeShrunkAndAtTheirOwnSize) {
    if (!Env("TOLVANE_BAD_KIND").empty()) {
        GTEST_SKIP() << "runs beside the good server only";
    }
    const struct {
        int event, width, height, factor;
    } cases[] = {
        {4, 640, 360, 3},
        {5, 640, 360, 6},
        {4, 1920, 1080, 1},
        {5, 3840, 2160, 1},
    };
    for (const auto& c : cases) {
        const std::string name =
            "camera-" + std::to_string(c.event) + "-" + std::to_string(c.width);
        HostRun run = PlayAndShoot(name, c.event, ServerPort(), c.width, c.height, 50);
        ASSERT_TRUE(run.finished) << run.Text();
        EXPECT_NE(run.Line("progress 50 after"), "") << run.Text();
        EXPECT_EQ(run.Number("GetEventProgress ="), 50) << run.Text();
        ExpectShowsFrame(name + ".png", c.event, 49, c.factor);
    }
}

// "resources working set N KB, ..." -> N; "GDI N" -> N.
long long Figure(const std::string& line, const std::string& label) {
    const size_t at = line.find(label);
    return at == std::string::npos ? -1 : std::atoll(line.c_str() + at + label.size());
}

// The bytes of the largest frame file of a sample event.
long long LargestFrame(int event) {
    const std::wstring dir = FromUnix(Env("TOLVANE_EVENTS_DIR") + "/" + std::to_string(event));
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((dir + L"\\*.jpg").c_str(), &found);
    long long largest = 0;
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    do {
        largest = std::max(largest, static_cast<long long>(found.nFileSizeLow) |
                                        static_cast<long long>(found.nFileSizeHigh) << 32);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return largest;
}

// What the design lets a control hold at most at once while it plays an event at a view size,
// in KB: the frames being decoded, each with its part, its bitmap and its decoder's pictures (at
// the DCT scale, and after the scaler's vertical pass), and the frames queued and on screen,
// each with its part and its bitmap. Beyond the first frames, which threads run and how many
// frames are in flight follows the machine's load, which the design allows.
long long FramesInFlightKb(int event, int width, int height) {
    auto m = Manifest(event);
    const int fullWidth = std::atoi(m["width"].c_str()),
              fullHeight = std::atoi(m["height"].c_str());
    const int d = JpegDecoder::ScaleDenominator(fullWidth, fullHeight, width, height);
    const long long dctWidth = (fullWidth + d - 1) / d, dctHeight = (fullHeight + d - 1) / d;
    const long long part = LargestFrame(event);
    const long long bitmap = 4LL * width * height;
    const long long decoder = 4 * dctWidth * dctHeight + 4 * dctWidth * height;
    const long long bytes = static_cast<long long>(kMaxFramesDecoding) * (part + bitmap + decoder) +
                            static_cast<long long>(kMaxFramesQueued + 1) * (part + bitmap);
    return bytes / 1024;
}

TEST(CameraEvent, MemoryStaysFlatOver200FramesOfEventFive) {
    if (!Env("TOLVANE_BAD_KIND").empty()) {
        GTEST_SKIP() << "runs beside the good server only";
    }
    std::string script = EventSetup(5, ServerPort(), 640, 360);
    // The first figure once every frame has been read: the frame cache then holds the whole
    // event (50 frames of about 900 KB, under its bound), and nothing more may grow.
    script += "call PlayEvent\n"
              "wait-progress 50 60000\n"
              "wait 200\n"
              "resources\n";
    for (int pass = 1; pass < 4; ++pass) { // the event again: 200 frames in all
        script += "call PlayEvent\n"
                  "wait 200\n"
                  "wait-progress 50 60000\n";
    }
    script += "resources\n"
              "destroy\n";
    HostRun run = RunHost("camera-memory", script, 400);
    ASSERT_TRUE(run.finished) << run.Text();
    std::vector<std::string> figures;
    for (const std::string& l : run.lines) {
        if (l.rfind("resources ", 0) == 0) {
            figures.push_back(l);
        }
    }
    ASSERT_EQ(figures.size(), 2u) << run.Text();
    const long long early = Figure(figures[0], "working set ");
    const long long late = Figure(figures[1], "working set ");
    ASSERT_GT(early, 0) << figures[0];
    // About 25 MB at 640x360: frames never freed (a part and a bitmap each) would pass it before
    // 15 of the 180 frames had gone.
    const long long inFlight = FramesInFlightKb(5, 640, 360);
    ASSERT_GT(LargestFrame(5), 0);
    EXPECT_LE(late, early + inFlight) << figures[0] << "\n"
                                      << figures[1] << "\nframes in flight: " << inFlight << " KB";
    EXPECT_LE(Figure(figures[1], "GDI "), Figure(figures[0], "GDI ") + 2) << figures[0] << "\n"
                                                                          << figures[1];
}

TEST(CameraEventBadServer, UnsizedMegabytePartsPlay) {
    if (Env("TOLVANE_BAD_KIND") != "nolength") {
        GTEST_SKIP() << "needs the server without Content-Length";
    }
    const int bad = std::atoi(Env("TOLVANE_BAD_SERVER_PORT").c_str());
    ASSERT_GT(bad, 0);
    HostRun run = PlayAndShoot("camera-unsized", 5, bad, 640, 360, 50);
    ASSERT_TRUE(run.finished) << run.Text();
    EXPECT_EQ(run.Number("GetEventProgress ="), 50) << run.Text();
    ExpectShowsFrame("camera-unsized.png", 5, 49, 6);
}

TEST(CameraEventBadServer, APartOf16MiBAndOneByteIsSkippedAndTheNextPlays) {
    if (Env("TOLVANE_BAD_KIND") != "oversize") {
        GTEST_SKIP() << "needs the server with an oversize part";
    }
    const int bad = std::atoi(Env("TOLVANE_BAD_SERVER_PORT").c_str());
    ASSERT_GT(bad, 0);
    // The padded part is passed over: 49 of the 50 frames are shown, the last one last, and the
    // slider tells the frame on screen (50 once frame 49 is shown, the gap counted). (The
    // screenshot is taken as the last arrives: the stream then ends.)
    HostRun run = PlayAndShoot("camera-oversize", 4, bad, 640, 360, 50);
    ASSERT_TRUE(run.finished) << run.Text();
    EXPECT_NE(run.Line("progress 50 after"), "") << run.Text();
    ExpectShowsFrame("camera-oversize.png", 4, 49, 3);
}

} // namespace
} // namespace tolvane::e2e
