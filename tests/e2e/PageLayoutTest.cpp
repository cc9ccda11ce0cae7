// The control on a page: resizing it in the host leaves the player window where it is and as
// large as it is, the page's ambient background colour fills what the player window does not
// cover, and two controls on one page play two events independently.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "tests/e2e/E2eSupport.h"

namespace tolvane::e2e {
namespace {

const COLORREF kPageColour = RGB(0x10, 0x80, 0xF0);

// Where the player window ends: the first column of row 0 and the first row of column 0 that
// show the page's colour (the player window is a dialog of its own size, larger than the
// picture and strip it holds, painted in the dialog colour).
POINT PlayerExtent(const Picture& shot) {
    POINT p = {shot.width, shot.height};
    for (int x = 0; x < shot.width; ++x) {
        if (shot.Colour(x, 0) == kPageColour) {
            p.x = x;
            break;
        }
    }
    for (int y = 0; y < shot.height; ++y) {
        if (shot.Colour(0, y) == kPageColour) {
            p.y = y;
            break;
        }
    }
    return p;
}

TEST(PageLayout, ResizingKeepsThePlayerWindowAndShowsTheAmbientBackground) {
    const std::string out = OutDir();
    std::string script = "background #1080F0\n" + EventSetup(1, ServerPort());
    script += "call StopEvent 1\n" // the first frame: a picture that stays
              "wait 700\n"
              "screenshot " +
              out +
              "/layout-natural.png\n"
              "resize 1000 760\n"
              "wait 300\n"
              "screenshot " +
              out +
              "/layout-larger.png\n"
              "resize 200 150\n"
              "wait 300\n"
              "screenshot " +
              out +
              "/layout-smaller.png\n"
              "resize 900 700\n"
              "wait 300\n"
              "screenshot " +
              out +
              "/layout-again.png\n"
              "destroy\n";
    HostRun run = RunHost("layout", script, 60);
    ASSERT_TRUE(run.finished) << run.Text();
    EXPECT_EQ(run.Line("line "), "") << run.Text(); // no step failed

    Picture natural, larger, smaller, again;
    ASSERT_TRUE(LoadPicture(out + "/layout-natural.png", natural));
    ASSERT_TRUE(LoadPicture(out + "/layout-larger.png", larger));
    ASSERT_TRUE(LoadPicture(out + "/layout-smaller.png", smaller));
    ASSERT_TRUE(LoadPicture(out + "/layout-again.png", again));
    // The control's own size follows the host.
    ASSERT_EQ(natural.width, 336);
    ASSERT_EQ(natural.height, 275);
    ASSERT_EQ(larger.width, 1000);
    ASSERT_EQ(larger.height, 760);
    ASSERT_EQ(smaller.width, 200);
    ASSERT_EQ(smaller.height, 150);
    ASSERT_EQ(again.width, 900);
    ASSERT_EQ(again.height, 700);
    FrameMatch first = IdentifyFrame(natural, 8, 0, 320, 240, 1);
    EXPECT_EQ(first.frame, 0);
    EXPECT_LT(first.difference, 6.0);

    // Larger: the player window stays at the top left, as large as before (it covers at least
    // the picture and its strip), and the page's colour fills the rest of the control.
    const POINT extent = PlayerExtent(larger);
    EXPECT_GE(extent.x, 336);
    EXPECT_GE(extent.y, 275);
    ASSERT_LT(extent.x, 900) << "no page colour right of the player window";
    ASSERT_LT(extent.y, 700) << "no page colour below the player window";
    EXPECT_TRUE(AreaIs(larger, extent.x, 0, 1000, 760, kPageColour));
    EXPECT_TRUE(AreaIs(larger, 0, extent.y, 1000, 760, kPageColour));
    EXPECT_FALSE(AreaIs(larger, 0, 0, extent.x, extent.y, kPageColour));
    EXPECT_LT(AreaDifference(larger, 0, 0, natural, 0, 0, 336, 275), 0.5);

    // Smaller: the player window is cut, not moved or shrunk.
    EXPECT_LT(AreaDifference(smaller, 0, 0, natural, 0, 0, 200, 150), 0.5);

    // Larger again, to another size: the same player window in the same place.
    const POINT again_extent = PlayerExtent(again);
    EXPECT_EQ(again_extent.x, extent.x);
    EXPECT_EQ(again_extent.y, extent.y);
    EXPECT_LT(AreaDifference(again, 0, 0, larger, 0, 0, extent.x, extent.y), 0.5);
    EXPECT_TRUE(AreaIs(again, extent.x, 0, 900, 700, kPageColour));
    EXPECT_TRUE(AreaIs(again, 0, extent.y, 900, 700, kPageColour));
}

// A page zoomed to 200 % by a container that leaves the scale to the control (the extent
// stays the page's size, the rectangle doubles): the player fills the doubled rectangle, its
// picture decoded at 640 x 480 from event 2's 640 x 480 frames, as sharp as the frame itself
// rather than the 320 x 240 picture stretched; back at 100 % it is as it was.
TEST(PageLayout, AZoomedPageShowsThePlayerAtTheZoomsScaleDrawnSharp) {
    const std::string out = OutDir();
    std::string script = "background #1080F0\n" + EventSetup(2, ServerPort(), 320, 240);
    script += "call StopEvent 1\n"
              "wait 700\n"
              "screenshot " +
              out +
              "/zoom-100.png\n"
              "zoom 200\n"
              "wait 700\n"
              "screenshot " +
              out +
              "/zoom-200.png\n"
              "zoom 100\n"
              "wait 700\n"
              "screenshot " +
              out +
              "/zoom-back.png\n"
              "destroy\n";
    HostRun run = RunHost("zoom", script, 60);
    ASSERT_TRUE(run.finished) << run.Text();
    EXPECT_EQ(run.Line("line "), "") << run.Text();
    EXPECT_EQ(run.Line("zoom 200"), "zoom 200 -> 672x550") << run.Text();

    Picture natural, zoomed, back;
    ASSERT_TRUE(LoadPicture(out + "/zoom-100.png", natural));
    ASSERT_TRUE(LoadPicture(out + "/zoom-200.png", zoomed));
    ASSERT_TRUE(LoadPicture(out + "/zoom-back.png", back));
    ASSERT_EQ(natural.width, 336);
    ASSERT_EQ(zoomed.width, 672);
    ASSERT_EQ(zoomed.height, 550);
    const FrameMatch large = IdentifyFrame(zoomed, 16, 0, 640, 480, 2);
    std::printf("figure: frame 0 of event 2 at 200 %% differs by %.2f from the frame itself\n",
                large.difference);
    EXPECT_EQ(large.frame, 0);
    EXPECT_LT(large.difference, 1.0) << "the zoomed picture is not the frame's own pixels";
    // The strip under it is the player's, across the whole doubled width: none of the page's
    // colour shows in the rectangle the player fills.
    EXPECT_FALSE(AreaIs(zoomed, 0, 480, 672, 550, kPageColour));
    EXPECT_FALSE(AreaIs(zoomed, 656, 0, 672, 550, kPageColour));
    // Back at 100 %: as at first.
    ASSERT_EQ(back.width, 336);
    EXPECT_LT(AreaDifference(back, 0, 0, natural, 0, 0, 336, 275), 0.5);
}

TEST(PageLayout, TwoControlsPlayTwoEventsAndOneGoesWithoutTheOther) {
    const std::string out = OutDir();
    std::string script = "control first\n" + EventSetup(1, ServerPort()) + "control second\n" +
                         EventSetup(2, ServerPort(), 640, 480);
    script += "control first\n"
              "call PlayEvent\n"
              "control second\n"
              "call PlayEvent\n"
              "wait-progress 20 15000\n"
              "screenshot " +
              out +
              "/two-second.png\n"
              "control first\n"
              "wait-progress 20 15000\n"
              "screenshot " +
              out +
              "/two-first.png\n"
              "destroy\n"
              "control second\n"
              "call GetEventProgress\n"
              "wait 1000\n"
              "progress\n"
              "wait-progress 100 30000\n"
              "screenshot " +
              out +
              "/two-second-end.png\n"
              "destroy\n";
    HostRun run = RunHost("two-controls", script, 90);
    ASSERT_TRUE(run.finished) << run.Text();
    EXPECT_EQ(run.Line("line "), "") << run.Text();

    // Each shows its own event's frames at its own picture size.
    Picture first, second, secondEnd;
    ASSERT_TRUE(LoadPicture(out + "/two-first.png", first));
    ASSERT_TRUE(LoadPicture(out + "/two-second.png", second));
    ASSERT_TRUE(LoadPicture(out + "/two-second-end.png", secondEnd));
    EXPECT_EQ(first.width, 336);
    EXPECT_EQ(second.width, 656);
    FrameMatch a = IdentifyFrame(first, 8, 0, 320, 240, 1);
    FrameMatch b = IdentifyFrame(second, 8, 0, 640, 480, 2);
    EXPECT_GE(a.frame, 19);
    EXPECT_GE(b.frame, 19);
    EXPECT_LT(a.difference, 6.0);
    EXPECT_LT(b.difference, 6.0);
    // The first shows event 1, not event 3 of the same size (they differ in their caption).
    EXPECT_LT(a.difference, IdentifyFrame(first, 8, 0, 320, 240, 3).difference);

    // Destroying the first leaves the second playing to its end.
    const long long afterDestroy = run.Number("GetEventProgress =");
    std::string later;
    for (const auto& l : run.lines) {
        if (l.compare(0, 9, "progress ") == 0 && l.find(" after ") == std::string::npos)
            later = l;
    }
    ASSERT_FALSE(later.empty()) << run.Text();
    EXPECT_GT(std::atoll(later.c_str() + 9), afterDestroy) << run.Text();
    EXPECT_NE(run.Line("progress 100 after"), "") << run.Text();
    FrameMatch last = IdentifyFrame(secondEnd, 8, 0, 640, 480, 2);
    EXPECT_EQ(last.frame, 99);
    EXPECT_LT(last.difference, 6.0);
}

// Nine controls playing at once: a wait ends at its deadline with the first control still playing,
// and every event line names the control that fired it.
TEST(PageLayout, EveryEventLineNamesItsControlWhileNineControlsPlay) {
    const int kControls = 9;
    auto name = [](int i) { return "c" + std::to_string(i); };
    std::string script;
    for (int i = 1; i <= kControls; ++i)
        script += "control " + name(i) + "\n" + EventSetup(1, ServerPort(), 160, 120);
    for (int i = 1; i <= kControls; ++i)
        script += "control " + name(i) + "\ncall PlayEvent\n";
    script += "wait 2000\n"
              "control c1\n"
              "call GetEventProgress\n";
    for (int i = 1; i <= kControls; ++i)
        script += "control " + name(i) + "\ndestroy\n";
    HostRun run = RunHost("nine-controls", script, 60);
    ASSERT_TRUE(run.finished) << run.Text();
    EXPECT_EQ(run.Line("line "), "") << run.Text();
    ASSERT_NE(run.Line("wait 2000 ms"), "") << run.Text();

    // Read right after the wait: the first control is still playing its ten-second event.
    const long long progress = run.Number("GetEventProgress =");
    EXPECT_GE(progress, 1) << run.Text();
    EXPECT_LT(progress, 80) << run.Text();

    std::map<std::string, int> shown;
    for (const auto& l : run.lines) {
        if (l.rfind("event ", 0) != 0)
            continue;
        std::istringstream words(l.substr(6));
        std::string control, event;
        words >> control >> event;
        EXPECT_EQ(control.compare(0, 1, "c"), 0) << "an event line without its control: " << l;
        if (event == "FrameShown")
            ++shown[control];
    }
    for (int i = 1; i <= kControls; ++i)
        EXPECT_GE(shown[name(i)], 1) << name(i) << " showed no frame\n" << run.Text();
}

} // namespace
} // namespace tolvane::e2e
