// The wait between failed attempts: one frame interval (never under 250 ms), doubling, at most 8 s.
#include <gtest/gtest.h>

#include <vector>

#include "playback/Backoff.h"

namespace tolvane {
namespace {

TEST(Backoff, StartsAtTheIntervalDoublesAndStopsAtEightSeconds) {
    struct Case {
        int32_t interval;
        std::vector<int32_t> delays;
    };
    const Case cases[] = {
        {100, {250, 500, 1000, 2000, 4000, 8000, 8000}},
        {50, {250, 500, 1000}},
        {400, {400, 800, 1600, 3200, 6400, 8000, 8000}},
        {5000, {5000, 8000, 8000}},
        {20000, {8000, 8000}},
        {0, {250, 500}},
        {-7, {250, 500}},
    };
    for (const Case& c : cases) {
        Backoff backoff;
        for (size_t i = 0; i < c.delays.size(); ++i) {
            EXPECT_EQ(backoff.NextDelay(c.interval), c.delays[i])
                << "interval " << c.interval << ", attempt " << i;
        }
    }
}

TEST(Backoff, ResetStartsOverFromTheIntervalThen) {
    Backoff backoff;
    backoff.NextDelay(100);
    backoff.NextDelay(100);
    EXPECT_EQ(backoff.NextDelay(100), 1000);
    backoff.Reset();
    EXPECT_EQ(backoff.NextDelay(300), 300);
    EXPECT_EQ(backoff.NextDelay(100), 600); // the interval only sets the first wait
}

} // namespace
} // namespace tolvane
