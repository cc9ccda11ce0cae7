// The control, hosted as a page hosts it, plays from one real HTTP server, started around this
// program by tests/interop/run-peer: twenty frames are shown, and the picture on screen is the
// source's own frame that the progress names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/e2e/E2eSupport.h"

namespace tolvane::e2e {
namespace {

const int kPictureLeft = 8, kPictureWidth = 320, kPictureHeight = 240;
// The frame in the picture matches its source within this mean difference per channel (the
// same decoder made both), and the next best frame differs at least twice as much.
const double kSameFrame = 6.0;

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
    EXPECT_LT(match.difference, kSameFrame) << "the picture shows no frame of the source";
    EXPECT_LT(match.difference * 2, match.runnerUp) << "the frame is not told apart";
    // Every peer streams from the first frame on, so the P-th frame shown is frame P - 1; the
    // screenshot and the progress are taken a moment apart.
    EXPECT_NEAR(match.frame, progress - 1, 2) << run.Text();
}

} // namespace
} // namespace tolvane::e2e
