// A page's whole use of the control, through tolvane-host.exe against the sample recording
// server: a whole event plays, and pause, resume, stop with and without seek, a key seek and a
// drag seek do what the playback table says, seen in the progress values, in the screenshots
// (which frame the picture shows, where the thumb stands) and in the server's request log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/E2eSupport.h"

namespace tolvane::e2e {
namespace {

// The player window's geometry for a 320 x 240 picture, in the control's client coordinates.
const int kPictureLeft = 8, kPictureWidth = 320, kPictureHeight = 240;
const int kSliderLeft = 15, kSliderRight = 214, kThumbTop = 249, kThumbTravel = 186;
const int kLabelLeft = 228, kLabelWidth = 100, kStripTop = 248, kStripHeight = 27;

// The thumb's left edge for a slider position on a range of 0 to `maximum`.
int ThumbX(long long position, long long maximum) {
    return kSliderLeft + static_cast<int>(static_cast<double>(position) /
                                          static_cast<double>(maximum) * kThumbTravel);
}

struct Shot {
    Picture picture;
    FrameMatch match;
    int thumb = -1;
};

// A frame of the event stands in the picture when its mean difference per channel is below this
// (the same decoder made both, so it is near 0; the next frame differs by its number).
const double kSameFrame = 6.0;

Shot ReadShot(const std::string& file, int event = 1, bool showsAFrame = true) {
    Shot s;
    EXPECT_TRUE(LoadPicture(OutDir() + "/" + file, s.picture)) << file;
    if (s.picture.width == 0)
        return s;
    s.match = IdentifyFrame(s.picture, kPictureLeft, 0, kPictureWidth, kPictureHeight, event);
    s.thumb = FindThumb(s.picture, kSliderLeft, kSliderRight, kThumbTop);
    if (showsAFrame) {
        EXPECT_LT(s.match.difference, kSameFrame) << file << " shows no frame of the event";
        EXPECT_LT(s.match.difference * 2, s.match.runnerUp)
            << file << ": the frame is not told apart";
    }
    return s;
}

// The short sample event: 20 frames at the 50 ms floor. The whole event only has to play; the
// pace is the business of the case below and of the player window's tests.
const int kShortEvent = 6, kShortFrames = 20;

TEST(Playback, AWholeEventPlaysFromFirstToLastFrame) {
    ClearServerLog();
    const std::string out = OutDir();
    const std::string all = std::to_string(kShortFrames);
    std::string script = EventSetup(kShortEvent, ServerPort());
    script += "call PlayEvent\n"
              "wait-progress 1 10000\n"
              "screenshot " +
              out +
              "/whole-start.png\n"
              "wait-progress " +
              all +
              " 30000\n"
              "screenshot " +
              out +
              "/whole-end.png\n"
              "wait 500\n"
              "call GetEventProgress\n"
              "destroy\n"
              "wait 500\n";
    HostRun run = RunHost("whole", script, 90);
    ASSERT_TRUE(run.finished) << run.Text();
    EXPECT_EQ(run.exitCode, 0u);
    // Playback began: the slider left 0 (a loaded machine may see it first a frame or two on).
    const std::string begun = run.Line("progress ");
    EXPECT_GE(begun.size() > 9 ? std::atoll(begun.c_str() + 9) : -1, 1) << run.Text();
    EXPECT_NE(begun.find(" after "), std::string::npos) << run.Text();
    EXPECT_NE(run.Line("progress " + all + " after"), "") << run.Text();
    EXPECT_EQ(run.Number("GetEventProgress ="), kShortFrames) << run.Text();

    // The start: the frame before the slider's position, thumb at the left end.
    const long long atStart = run.ShotProgress(out + "/whole-start.png");
    ASSERT_GE(atStart, 1) << run.Text();
    Shot start = ReadShot("whole-start.png", kShortEvent);
    EXPECT_EQ(start.match.frame, atStart - 1);
    EXPECT_EQ(start.thumb, ThumbX(atStart, kShortFrames));
    EXPECT_LT(atStart, kShortFrames / 2) << "the start was not near the left end";

    // The end: the last frame, thumb at the right end.
    Shot end = ReadShot("whole-end.png", kShortEvent);
    EXPECT_EQ(end.match.frame, kShortFrames - 1);
    EXPECT_EQ(end.thumb, kSliderLeft + kThumbTravel);

    // One request, from the event's start frame.
    std::string log = ServerLog();
    EXPECT_NE(log.find("(event " + std::to_string(kShortEvent) + " from frame 0)"),
              std::string::npos)
        << log;

    // The page heard of the frames in order, from the first to the last, then of the end, once;
    // nothing after destroy. At the event's own pace a loaded machine may pass frames over
    // (FrameShown jumps; the player window's tests count them), never show one twice or late.
    std::vector<std::string> events;
    bool destroyed = false;
    for (const std::string& l : run.lines) {
        if (l.rfind("destroy", 0) == 0) {
            destroyed = true;
        } else if (l.rfind("event ", 0) == 0) {
            EXPECT_FALSE(destroyed) << "after destroy: " << l;
            events.push_back(l);
        }
    }
    ASSERT_GE(events.size(), 3u) << run.Text();
    EXPECT_EQ(events.front(), "event FrameShown 0") << run.Text();
    EXPECT_EQ(events[events.size() - 2], "event FrameShown " + std::to_string(kShortFrames - 1))
        << run.Text();
    EXPECT_EQ(events.back(), "event PlaybackEnded") << run.Text();
    for (size_t i = 1; i + 1 < events.size(); ++i) {
        const std::string prefix = "event FrameShown ";
        ASSERT_EQ(events[i].rfind(prefix, 0), 0u) << run.Text();
        EXPECT_GT(std::atoi(events[i].c_str() + prefix.size()),
                  std::atoi(events[i - 1].c_str() + prefix.size()))
            << run.Text();
    }
}

// The progress step reads the time label's text as a screen reader does: before the first
// frame, in the middle of the event and after End (event 1: 100 frames over 10 s, so frame P
// stands at P / 10 seconds).
TEST(Playback, ProgressReadsTheTimeLabelAtTheStartTheMiddleAndAfterEnd) {
    std::string script = EventSetup(1, ServerPort());
    script += "progress\n"
              "call PlayEvent\n"
              "wait-progress 50 15000\n"
              "progress\n"
              "key End\n"
              "wait 1000\n"
              "progress\n"
              "destroy\n";
    HostRun run = RunHost("progress-label", script, 60);
    ASSERT_TRUE(run.finished) << run.Text();
    EXPECT_EQ(run.Line("line "), "") << run.Text();
    std::vector<std::string> progress;
    for (const auto& l : run.lines) {
        if (l.compare(0, 9, "progress ") == 0 && l.find(" after ") == std::string::npos)
            progress.push_back(l);
    }
    ASSERT_EQ(progress.size(), 3u) << run.Text();
    EXPECT_EQ(progress[0], "progress 0 of 100, --:--:--/00:00:10");
    const long long middle = std::atoll(progress[1].c_str() + 9);
    EXPECT_GE(middle, 50) << run.Text();
    ASSERT_LT(middle, 100) << run.Text();
    EXPECT_EQ(progress[1], "progress " + std::to_string(middle) + " of 100, 00:00:0" +
                               std::to_string(middle / 10) + "/00:00:10");
    EXPECT_EQ(progress[2], "progress 100 of 100, 00:00:10/00:00:10");
}

TEST(Playback, PauseResumeStopAndSeekDoWhatThePlaybackTableSays) {
    ClearServerLog();
    const std::string out = OutDir();
    std::string script = EventSetup(1, ServerPort());
    script += "call PlayEvent\n"
              "wait-progress 15 10000\n"
              "call PauseEvent\n"
              "wait 700\n"
              "call GetEventProgress\n" // paused at P
              "screenshot " +
              out +
              "/paused.png\n"
              "wait 700\n"
              "screenshot " +
              out +
              "/paused-later.png\n"
              "progress\n" // still P
              "call ResumeEvent\n"
              "wait 700\n"
              "progress\n" // on from P
              "call StopEvent 1\n"
              "wait 700\n"
              "screenshot " +
              out +
              "/stop-seek.png\n" // frame 0, slider 0
              "call StopEvent 0\n"
              "wait 700\n"
              "screenshot " +
              out +
              "/stop-blank.png\n" // black picture, slider 0
              "key PageDown\n"    // 20, plays on from there
              "wait 500\n"
              "call PauseEvent\n"
              "wait 500\n"
              "screenshot " +
              out +
              "/key-seek.png\n"
              "drag 10 100\n" // pauses while moving, plays on release
              "wait 500\n"
              "call PauseEvent\n"
              "wait 500\n"
              "screenshot " +
              out +
              "/drag-seek.png\n"
              "key End\n"
              "wait 500\n"
              "screenshot " +
              out +
              "/key-end.png\n"
              "destroy\n";
    HostRun run = RunHost("pause-stop-seek", script, 90);
    ASSERT_TRUE(run.finished) << run.Text();
    EXPECT_EQ(run.exitCode, 0u);
    const std::string text = run.Text();

    // Pause: the slider and the picture stay.
    const long long paused = run.Number("GetEventProgress =");
    ASSERT_GE(paused, 15) << text;
    EXPECT_LE(paused, 18) << text; // at most the frames already queued
    EXPECT_EQ(run.ShotProgress(out + "/paused.png"), paused);
    Shot p = ReadShot("paused.png");
    EXPECT_EQ(p.match.frame, paused - 1);
    EXPECT_EQ(p.thumb, ThumbX(paused, 100));
    // Nothing moves while paused: picture, slider and time label are as they were.
    Picture later;
    ASSERT_TRUE(LoadPicture(out + "/paused-later.png", later));
    EXPECT_LT(AreaDifference(later, 0, 0, p.picture, 0, 0, 336, 275), 0.5);
    std::vector<std::string> progress;
    for (const auto& l : run.lines) {
        if (l.compare(0, 9, "progress ") == 0 && l.find(" after ") == std::string::npos)
            progress.push_back(l);
    }
    ASSERT_EQ(progress.size(), 2u) << text;
    EXPECT_EQ(std::atoll(progress[0].c_str() + 9), paused) << text;

    // Resume: on from the slider's position.
    const long long resumed = std::atoll(progress[1].c_str() + 9);
    EXPECT_GT(resumed, paused) << text;
    const std::string log = ServerLog();
    EXPECT_NE(log.find("(event 1 from frame " + std::to_string(paused) + ")"), std::string::npos)
        << log;

    // Stop with seek: the first frame, slider at 0.
    EXPECT_EQ(run.ShotProgress(out + "/stop-seek.png"), 0);
    Shot seek = ReadShot("stop-seek.png");
    EXPECT_EQ(seek.match.frame, 0);
    EXPECT_EQ(seek.thumb, kSliderLeft);

    // Stop without seek: the blank picture (black), slider at 0.
    EXPECT_EQ(run.ShotProgress(out + "/stop-blank.png"), 0);
    Shot blank = ReadShot("stop-blank.png", 1, false);
    EXPECT_TRUE(AreaIs(blank.picture, kPictureLeft, 0, kPictureLeft + kPictureWidth, kPictureHeight,
                       RGB(0, 0, 0), 8));
    EXPECT_EQ(blank.thumb, kSliderLeft);

    // Both stops reset the time label to "--:--:--/00:00:10": the same pixels, not the paused time.
    EXPECT_LT(AreaDifference(seek.picture, kLabelLeft, kStripTop, blank.picture, kLabelLeft,
                             kStripTop, kLabelWidth, kStripHeight),
              0.5);
    EXPECT_GT(AreaDifference(seek.picture, kLabelLeft, kStripTop, p.picture, kLabelLeft, kStripTop,
                             kLabelWidth, kStripHeight),
              1.0);

    // A key on the slider: Page Down moves it 20 on and plays from there.
    EXPECT_NE(run.Line("key PageDown -> progress 20"), "") << text;
    EXPECT_NE(log.find("(event 1 from frame 20)"), std::string::npos) << log;
    const long long afterKey = run.ShotProgress(out + "/key-seek.png");
    EXPECT_GT(afterKey, 20) << text;
    Shot key = ReadShot("key-seek.png");
    EXPECT_EQ(key.match.frame, afterKey - 1);
    EXPECT_EQ(key.thumb, ThumbX(afterKey, 100));

    // A drag: the thumb's centre follows the pointer to x 100, the position under it plays.
    const int dragged =
        static_cast<int>((100 - 6) * 100.0 / kThumbTravel); // centre 100, half thumb 6
    EXPECT_NE(run.Line("drag 10 to 100 -> progress " + std::to_string(dragged)), "") << text;
    EXPECT_NE(log.find("(event 1 from frame " + std::to_string(dragged) + ")"), std::string::npos)
        << log;
    const long long afterDrag = run.ShotProgress(out + "/drag-seek.png");
    EXPECT_GT(afterDrag, dragged) << text;
    Shot drag = ReadShot("drag-seek.png");
    EXPECT_EQ(drag.match.frame, afterDrag - 1);
    EXPECT_EQ(drag.thumb, ThumbX(afterDrag, 100));

    // End: the slider's maximum stands for the event's last frame, asked for once, and nothing
    // is asked after it.
    EXPECT_NE(run.Line("key End -> progress 100"), "") << text;
    Shot end = ReadShot("key-end.png");
    EXPECT_EQ(end.thumb, kSliderLeft + kThumbTravel);
    EXPECT_EQ(end.match.frame, 99);
    EXPECT_NE(log.find("(event 1 from frame 99)"), std::string::npos) << log;
    EXPECT_EQ(log.find("(event 1 from frame 100)"), std::string::npos) << log;
}

} // namespace
} // namespace tolvane::e2e
