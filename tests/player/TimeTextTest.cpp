// Time label text, one table for the native build and Wine.
#include <gtest/gtest.h>

#include "player/TimeText.h"
#include "tests/support/TextHelpers.h"

namespace tolvane {
namespace {

using test::Narrow;

// Runs a table of start time, end time, frame count and index through FormatTimeText and compares
// the whole "elapsed/total" label. Each row fills a fresh PlayerSettings, so rows do not depend on
// each other. A second test calls FormatSpan directly, to pin the hour, minute and second fields
// without any settings.
struct TimeTextCase {
    const char* behaviour;
    uint64_t startTime;
    uint64_t endTime;
    uint32_t frameCount;
    // -1 means no position and gives dashes; an index equal to frameCount gives the full length.
    int32_t frameIndex;
    const char* expected;
};

// Elapsed is length * index / frameCount, cut to whole seconds: 10 * 2 / 3 gives 6. The UINT64_MAX
// row expects a length held at 2^63 - 1, whose remainder after whole days is 55807 s, or 15:30:07.
// In the 2^40 row the product needs about 71 bits, yet elapsed must come out exactly 512 s below
// the total.
const TimeTextCase kTimeTextCases[] = {
    {"600 s over 300 frames, first frame", 1000, 1600, 300, 0, "00:00:00/00:10:00"},
    {"600 s over 300 frames, middle", 1000, 1600, 300, 150, "00:05:00/00:10:00"},
    {"600 s over 300 frames, last", 1000, 1600, 300, 300, "00:10:00/00:10:00"},
    {"no position known", 1000, 1600, 300, -1, "--:--:--/00:10:00"},
    {"times not set yet, no position", 0, 0, 0, -1, "--:--:--/00:00:00"},
    {"times not set yet, a frame shown", 0, 0, 0, 7, "00:00:00/00:00:00"},
    {"FrameCount 0 shows the whole length", 0, 600, 0, 0, "00:10:00/00:10:00"},
    {"FrameCount 0 at any index", 0, 600, 0, 12345, "00:10:00/00:10:00"},
    {"elapsed is truncated, not rounded (1 of 3)", 0, 10, 3, 1, "00:00:03/00:00:10"},
    {"elapsed is truncated, not rounded (2 of 3)", 0, 10, 3, 2, "00:00:06/00:00:10"},
    {"whole days are dropped", 0, 86400 + 3600 + 60 + 1, 1, -1, "--:--:--/01:01:01"},
    {"one second short of an hour", 0, 3599, 1, -1, "--:--:--/00:59:59"},
    {"one hour", 0, 3600, 1, -1, "--:--:--/01:00:00"},
    {"origin of the times does not matter", 5000000000ull, 5000000600ull, 300, 150,
     "00:05:00/00:10:00"},
    {"product formed in 64 bits", 0, 4000000000ull, 2000000000u, 2000000000, "07:06:40/07:06:40"},
    {"the end before the start shows a zero total", 1000, 950, 100, 10, "00:00:00/00:00:00"},
    {"the end before the start, no position", 1000, 950, 100, -1, "--:--:--/00:00:00"},
    {"the end before the start, no frames", 1000, 950, 0, 3, "00:00:00/00:00:00"},
    {"a length beyond 2^63 seconds is never negative", 0, UINT64_MAX, 0, 0, "15:30:07/15:30:07"},
    {"index times length beyond 64 bits", 0, 1ull << 40, 1u << 31, INT32_MAX, "00:27:44/00:36:16"},
    {"a FrameCount above the slider's range, early frames", 0, 10000000000ull, 4294967295u, 3,
     "00:00:06/17:46:40"},
};

TEST(TimeText, FormatsElapsedAndTotal) {
    for (const TimeTextCase& c : kTimeTextCases) {
        PlayerSettings settings;
        settings.EventStartTime = c.startTime;
        settings.EventEndTime = c.endTime;
        settings.FrameCount = c.frameCount;
        EXPECT_EQ(Narrow(FormatTimeText(settings, c.frameIndex)), c.expected) << c.behaviour;
    }
}

// Hours wrap at a day: 100 hours is four days and 4 hours, so "04:00:00".
TEST(TimeText, FormatSpanFields) {
    const struct {
        int64_t seconds;
        const char* expected;
    } cases[] = {
        {0, "00:00:00"},     {59, "00:00:59"},    {61, "00:01:01"},
        {86399, "23:59:59"}, {86400, "00:00:00"}, {100 * 3600, "04:00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Narrow(FormatSpan(c.seconds)), c.expected) << c.seconds;
    }
}

} // namespace
} // namespace tolvane
