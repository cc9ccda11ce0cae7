// The control, hosted as a page hosts it, plays from one real HTTP server, started around this
// program by tests/interop/run-peer: twenty frames are shown, and the picture on screen is the
// source's own frame that the progress names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/e2e/E2eSupport.h"

namespace tolvane::e2e {
namespace {

const int kPictureLeft = 8, kPictureWidth = 320, kPictureHeight = 240;

// The frame in the picture matches its source within this mean difference per channel, in the
// whole picture and in its lower half alone (where a frame cut short or mixed with chunk lines
// goes wrong), and the next best frame differs at least three times as much. The control's
// decoder and the reference's differ in their rounding, most on the noisy frames of event 2.
double SameFrameBound(int event) {
    return event == 2 ? 10.0 : 6.0;
}

TEST(Interop, TwentyFramesOfTheSourcePlay) {
    const int event = std::atoi(Env("TOLVANE_INTEROP_EVENT").c_str());
    ASSERT_GT(event, 0) << "TOLVANE_INTEROP_EVENT is not set";
    const std::string shot = OutDir() + "/twenty.png";
    std::string script = EventSetup(event, ServerPort());
    script += "call PlayEvent\n"
              "wait-progress 20 60000\n"
              "screenshot " +
              shot +
              "\n"
              "progress\n"
              "call StopEvent 0\n";
    HostRun run = RunHost("interop", script, 120);
    ASSERT_TRUE(run.finished) << run.Text();
    const long long progress = run.ShotProgress(shot);
    ASSERT_GE(progress, 20) << run.Text();

    Picture picture;
    ASSERT_TRUE(LoadPicture(shot, picture));
    FrameMatch match =
        IdentifyFrame(picture, kPictureLeft, 0, kPictureWidth, kPictureHeight, event);
    ASSERT_GE(match.frame, 0) << "no frame of the source to compare with";
    char name[16];
    std::snprintf(name, sizeof name, "/%04d.jpg", match.frame);
    Picture source;
    ASSERT_TRUE(
        LoadPicture(Env("TOLVANE_EVENTS_DIR") + "/" + std::to_string(event) + name, source));
    const int half = kPictureHeight / 2;
    const double lower =
        AreaDifference(picture, kPictureLeft, half, source, 0, half, kPictureWidth, half);
    std::printf("progress %lld: frame %d, mean difference %.2f (lower half %.2f), next best %.2f\n",
                progress, match.frame, match.difference, lower, match.runnerUp);
    EXPECT_LT(match.difference, SameFrameBound(event))
        << "the picture shows no frame of the source";
    EXPECT_LT(lower, SameFrameBound(event)) << "the lower half is not the source's";
    EXPECT_LT(match.difference * 3, match.runnerUp) << "the frame is not told apart";
    // Every peer streams from the first frame on, so the P-th frame shown is frame P - 1; the
    // screenshot and the progress are taken a moment apart.
    EXPECT_NEAR(match.frame, progress - 1, 2) << run.Text();
}

} // namespace
} // namespace tolvane::e2e
