// Request path, frame interval and start position of the player window, native and under Wine.
#include <gtest/gtest.h>

#include "player/PlaybackValues.h"
#include "tests/support/TextHelpers.h"

namespace tolvane {
namespace {

using test::Narrow;

TEST(PlaybackValues, RequestPathCarriesEventFrameAndTimeStamp) {
    PlayerSettings s;
    s.EventID = 42;
    s.EventTimeStamp = 1700000000123ull;
    EXPECT_EQ(Narrow(BuildRequestPath(s, 17)),
              "ovisto/cgi/player_src.cgi?eventid=42&framestart=17&timestamp=1700000000123");
    // The values are written as signed numbers, as the server's CGI reads them.
    s.EventID = 0xFFFFFFFFu;
    s.EventTimeStamp = 0xFFFFFFFFFFFFFFFFull;
    EXPECT_EQ(Narrow(BuildRequestPath(s, -1)),
              "ovisto/cgi/player_src.cgi?eventid=-1&framestart=-1&timestamp=-1");
}

struct IntervalCase {
    const char* behaviour;
    uint64_t start;
    uint64_t end;
    uint32_t frames;
    int32_t current;
    int32_t expected;
};

TEST(PlaybackValues, FrameIntervalFollowsTheEvent) {
    const IntervalCase cases[] = {
        {"10 s over 100 frames", 100, 110, 100, 400, 100},
        {"10 s over 500 frames is raised to the floor", 100, 110, 500, 400, 50},
        {"no frames keeps the current interval", 100, 110, 0, 400, 400},
        {"no length keeps the current interval", 100, 100, 100, 400, 400},
        {"a kept interval below the floor is raised", 0, 0, 0, 10, 50},
        {"integer division truncates", 0, 10, 3, 400, 3333},
        {"an event of 60 days is not wrapped in 32 bits", 0, 60ull * 86400, 1000, 400, 5184000},
        {"a frame per 60 days stops at the largest interval", 0, 60ull * 86400, 1, 400, INT32_MAX},
        {"the end before the start keeps the current interval", 110, 100, 100, 400, 400},
        {"the end far before the start keeps the current interval", UINT64_MAX, 0, 1, 400, 400},
    };
    for (const IntervalCase& c : cases) {
        PlayerSettings s;
        s.EventStartTime = c.start;
        s.EventEndTime = c.end;
        s.FrameCount = c.frames;
        EXPECT_EQ(ComputeFrameInterval(s, c.current), c.expected) << c.behaviour;
    }
}

TEST(PlaybackValues, SliderRangeAndStartPositionStopAtFrameCount) {
    const struct {
        const char* behaviour;
        uint32_t frames;
        uint32_t start;
        int32_t maximum;
        int32_t position;
    } cases[] = {
        {"a start inside the event", 100, 10, 100, 10},
        {"a start beyond the event stops at its end", 100, 150, 100, 100},
        {"no frames", 0, 5, 0, 0},
        {"the largest range the slider has", INT32_MAX, 7, INT32_MAX, 7},
        {"2^31 frames: the range is held, not turned negative", 0x80000000u, 7, INT32_MAX, 7},
        {"2^32 - 1 frames, a start beyond the slider's range", UINT32_MAX, 0xF0000000u, INT32_MAX,
         INT32_MAX},
    };
    for (const auto& c : cases) {
        PlayerSettings s;
        s.FrameCount = c.frames;
        s.StartFrame = c.start;
        EXPECT_EQ(SliderMaximum(s), c.maximum) << c.behaviour;
        EXPECT_EQ(StartSliderPosition(s), c.position) << c.behaviour;
    }
}

} // namespace
} // namespace tolvane
