// The slider's value as a screen reader speaks it, one table for the native build and Wine.
#include <gtest/gtest.h>

#include "player/SpokenTime.h"
#include "tests/support/TextHelpers.h"

namespace tolvane {
namespace {

using test::Narrow;

// Whole seconds are split into hours, minutes and seconds, and a zero unit is dropped unless all
// three are zero. The largest input, 18446744073709551615, is 5124095576030431 x 3600 + 15, so no
// minutes are spoken and the hours need more than 32 bits.
TEST(SpokenTime, DurationsInWordsLargestUnitFirst) {
    const struct {
        uint64_t seconds;
        const char* expected;
    } cases[] = {
        {0, "0 seconds"},
        {1, "1 second"},
        {10, "10 seconds"},
        {60, "1 minute"},
        {130, "2 minutes 10 seconds"},
        {300, "5 minutes"},
        {3600, "1 hour"},
        {3603, "1 hour 3 seconds"}, // a zero unit in between is left out
        {7322, "2 hours 2 minutes 2 seconds"},
        {90000, "25 hours"}, // days are counted in hours, unlike the label
        {UINT64_MAX, "5124095576030431 hours 15 seconds"},
    };
    for (const auto& c : cases) {
        // A mismatch prints the row's seconds and the loop goes on to the remaining rows.
        EXPECT_EQ(Narrow(SpokenDuration(c.seconds)), c.expected) << c.seconds;
    }
}

// The elapsed part is the length scaled by position over frame count: 10 seconds x 30 / 100 gives
// 3. Position 100 of 100 speaks the full length, and a frame count of zero, which cannot be
// divided by, does too.
TEST(SpokenTime, PositionIsElapsedOfTotal) {
    const struct {
        const char* behaviour;
        uint64_t length;
        uint32_t frameCount;
        int32_t position;
        const char* expected;
    } cases[] = {
        {"start", 10, 100, 0, "0 seconds of 10 seconds"},
        {"a third in", 10, 100, 30, "3 seconds of 10 seconds"},
        {"the slider's end", 10, 100, 100, "10 seconds of 10 seconds"},
        {"minutes", 300, 300, 130, "2 minutes 10 seconds of 5 minutes"},
        {"no frames: the whole length", 60, 0, 5, "1 minute of 1 minute"},
        {"times not set yet", 0, 0, 0, "0 seconds of 0 seconds"},
        {"a position below the range counts as the start", 10, 100, -4, "0 seconds of 10 seconds"},
    };
    for (const auto& c : cases) {
        PlayerSettings settings;
        // With a start other than zero, a length taken from the end time alone would fail these
        // rows.
        settings.EventStartTime = 1767225600;
        settings.EventEndTime = 1767225600 + c.length;
        settings.FrameCount = c.frameCount;
        EXPECT_EQ(Narrow(SpokenPosition(settings, c.position)), c.expected) << c.behaviour;
    }
}

} // namespace
} // namespace tolvane
