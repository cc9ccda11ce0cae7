// Request path, frame interval and start position of the player window, native and under Wine.
#include <gtest/gtest.h>

#include "player/PlaybackValues.h"
#include "tests/support/TextHelpers.h"

namespace tolvane {
namespace {

using test::Narrow;

// The frame number is passed as an argument and not read from the settings, so a caller can ask
// for a frame other than StartFrame. The expected string fixes the order of the three parameters
// and the lack of a leading slash.
TEST(PlaybackValues, RequestPathCarriesEventFrameAndTimeStamp) {
    PlayerSettings s;
    s.EventID = 42;
    s.EventTimeStamp = 1700000000123ull;
    EXPECT_EQ(Narrow(BuildRequestPath(s, 17)),
              "ovisto/cgi/player_src.cgi?eventid=42&framestart=17&timestamp=1700000000123");
}

// Ids and frames are unsigned 32-bit and time stamps unsigned 64-bit. Formatting them as signed
// would print 2147483648 as -2147483648, and a time stamp from 2^63 up would come out negative as
// well.
TEST(PlaybackValues, RequestPathCarriesTheUnsignedValuesExactly) {
    const struct {
        const char* behaviour;
        uint32_t eventId;
        uint32_t frame;
        uint64_t timeStamp;
        const char* query;
    } cases[] = {
        {"the largest values", 4294967295u, 4294967295u, 18446744073709551615ull,
         "eventid=4294967295&framestart=4294967295&timestamp=18446744073709551615"},
        {"2^31 is not turned negative", 2147483648u, 2147483648u, 9223372036854775808ull,
         "eventid=2147483648&framestart=2147483648&timestamp=9223372036854775808"},
        {"a time stamp of 1e19", 1, 0, 10000000000000000000ull,
         "eventid=1&framestart=0&timestamp=10000000000000000000"},
        {"zeros", 0, 0, 0, "eventid=0&framestart=0&timestamp=0"},
    };
    for (const auto& c : cases) {
        PlayerSettings s;
        s.EventID = c.eventId;
        s.EventTimeStamp = c.timeStamp;
        // EXPECT_EQ does not stop the loop, so the row's text is added to tell which case failed.
        EXPECT_EQ(Narrow(BuildRequestPath(s, c.frame)),
                  std::string("ovisto/cgi/player_src.cgi?") + c.query)
            << c.behaviour;
    }
}

// Frames count from 0, so the last one is FrameCount - 1: with 100 frames a start of 100 becomes
// 99. A FrameCount of 0 sets no limit and needs its own branch, because 0 - 1 wraps to 4294967295
// in unsigned arithmetic.
TEST(PlaybackValues, TheFirstFrameAskedForStaysInsideTheEvent) {
    const struct {
        const char* behaviour;
        uint32_t frames;
        uint32_t start;
        uint32_t asked;
    } cases[] = {
        {"a start inside the event", 100, 10, 10},
        {"the last frame", 100, 99, 99},
        {"a start at FrameCount asks for the last frame", 100, 100, 99},
        {"a start far beyond asks for the last frame", 100, 2147483647u, 99},
        {"one frame", 1, 5, 0},
        {"no FrameCount set: the start as it is", 0, 2147483647u, 2147483647u},
        {"no FrameCount set, the largest start", 0, 4294967295u, 4294967295u},
    };
    for (const auto& c : cases) {
        PlayerSettings s;
        s.FrameCount = c.frames;
        s.StartFrame = c.start;
        EXPECT_EQ(RequestStartFrame(s), c.asked) << c.behaviour;
    }
}

// Start and end are in seconds, the intervals in milliseconds.
struct IntervalCase {
    const char* behaviour;
    uint64_t start;
    uint64_t end;
    uint32_t frames;
    // The interval in use before the call, which is the fallback when the event yields none.
    int32_t current;
    int32_t expected;
};

// The interval is (end - start) * 1000 / frames, held between 50 and INT32_MAX: 10 s over 500
// frames gives 20, raised to 50. Sixty days are 5184000000 ms, more than 32 bits hold, so the
// product needs 64 bits before the division. The order of the times must be checked before
// subtracting: 0 - UINT64_MAX wraps to 1, which would pass for a one-second event and give 1000
// instead of 400.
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
        // Fresh settings for each row keep values from an earlier case out of this one.
        PlayerSettings s;
        s.EventStartTime = c.start;
        s.EventEndTime = c.end;
        s.FrameCount = c.frames;
        EXPECT_EQ(ComputeFrameInterval(s, c.current), c.expected) << c.behaviour;
    }
}

// The slider may stand at FrameCount itself, one past the last frame that can be requested: for
// 100 frames and a start of 150 it shows 100, while RequestStartFrame gives 99. Both results are
// signed, so larger counts must be capped before conversion; 0xF0000000 would otherwise become
// -268435456.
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
