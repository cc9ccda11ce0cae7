// The frame's own time: the index arithmetic, the frame at a time, and the local texts across a
// daylight-saving change, natively and under Wine (each with its own way of choosing the time
// zone: TZ natively, the test run's TZ under Wine).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "player/FrameTime.h"
#include "player/LocalTime.h"
#include "tests/support/TextHelpers.h"

namespace tolvane {
namespace {

using test::Narrow;

PlayerSettings Event(uint64_t start, uint64_t end, uint32_t frames, uint64_t stamp = 0) {
    PlayerSettings s;
    s.EventStartTime = start;
    s.EventEndTime = end;
    s.FrameCount = frames;
    s.EventTimeStamp = stamp;
    return s;
}

constexpr uint64_t k2026 = 1767225600; // 2026-01-01 00:00:00 UTC

TEST(FrameTime, StartPlusIndexTimesTheEventsInterval) {
    const struct {
        const char* behaviour;
        PlayerSettings event;
        int32_t index;
        double expected;
    } cases[] = {
        {"frame 0 is the start", Event(k2026, k2026 + 10, 100), 0, k2026 * 1000.0},
        {"100 ms frames", Event(k2026, k2026 + 10, 100), 34, k2026 * 1000.0 + 3400},
        {"the interval is exact, not whole ms", Event(k2026, k2026 + 10, 3), 1,
         k2026 * 1000.0 + 10000.0 / 3},
        {"the 50 ms floor does not move the times", Event(k2026, k2026 + 1, 100), 10,
         k2026 * 1000.0 + 100},
        {"the time stamp gives the start's milliseconds",
         Event(k2026, k2026 + 10, 100, k2026 * 1000 + 250), 2, k2026 * 1000.0 + 250 + 200},
        {"a time stamp of another second is not the start", Event(k2026, k2026 + 10, 100, 5000), 2,
         k2026 * 1000.0 + 200},
        {"no frames: every frame at the start", Event(k2026, k2026 + 10, 0), 7, k2026 * 1000.0},
        {"the end before the start: no length", Event(k2026, k2026 - 10, 10), 7, k2026 * 1000.0},
        {"no frame known counts as the first", Event(k2026, k2026 + 10, 100), -1, k2026 * 1000.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(FrameTimeMs(c.event, c.index), c.expected) << c.behaviour;
    }
}

TEST(FrameTime, TheFrameAtOrBeforeATime) {
    const PlayerSettings e = Event(k2026, k2026 + 10, 100);
    const double start = k2026 * 1000.0;
    const struct {
        const char* behaviour;
        double ms;
        int32_t expected;
    } cases[] = {
        {"the start", start, 0},
        {"a frame's own time", start + 3400, 34},
        {"just before a frame's time", start + 3399.9, 33},
        {"between two frames", start + 3450, 34},
        {"before the start", start - 60000, 0},
        {"after the end", start + 86400000, 99},
        {"the last frame's time", start + 9900, 99},
        {"not a number", std::nan(""), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FrameAtTime(e, c.ms), c.expected) << c.behaviour;
    }
    // Every frame's own time lands on that frame, also with an interval that is not whole.
    const PlayerSettings thirds = Event(k2026, k2026 + 10, 3000);
    for (int32_t i = 0; i < 3000; ++i) {
        ASSERT_EQ(FrameAtTime(thirds, FrameTimeMs(thirds, i)), i) << i;
    }
    EXPECT_EQ(FrameAtTime(Event(k2026, k2026 + 10, 0), start + 5000), 0) << "no frames";
}

TEST(FrameTime, CalendarTextsAndTheSnapshotName) {
    CivilTime t;
    t.year = 2026;
    t.month = 1;
    t.day = 1;
    t.hour = 10;
    t.minute = 0;
    t.second = 3;
    t.millisecond = 499;
    EXPECT_EQ(Narrow(FormatCivilTime(t)), "2026-01-01 10:00:03.4") << "tenths are truncated";
    EXPECT_EQ(Narrow(SnapshotFileName(5, t)), "event-5-20260101-100003.499.jpg");
    t.millisecond = 7;
    EXPECT_EQ(Narrow(SnapshotFileName(4294967295u, t)), "event-4294967295-20260101-100003.007.jpg");
}

#ifdef _WIN32
// Under Wine the zone is the test run's TZ (the CMake run sets Europe/Berlin).
bool UseBerlin() {
    return std::string(std::getenv("TZ") ? std::getenv("TZ") : "") == "Europe/Berlin";
}
#else
bool UseBerlin() {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    return true;
}
#endif

// Central European time changes to summer time on 2026-03-29 at 01:00 UTC (02:00 local becomes
// 03:00) and back on 2026-10-25 at 01:00 UTC (03:00 local becomes 02:00 again).
TEST(FrameTime, LocalTimeFollowsTheZonesRuleForThatDate) {
    if (!UseBerlin()) {
        GTEST_SKIP() << "the run does not set TZ=Europe/Berlin";
    }
    const uint64_t spring = 1774746000; // 2026-03-29 01:00:00 UTC
    const uint64_t autumn = 1792890000; // 2026-10-25 01:00:00 UTC
    // Events of 4 s and 40 frames, from 2 s before each change: frame 19 is the last before it.
    const PlayerSettings springEvent = Event(spring - 2, spring + 2, 40);
    const PlayerSettings autumnEvent = Event(autumn - 2, autumn + 2, 40);
    const struct {
        const char* behaviour;
        const PlayerSettings* event;
        int32_t frame;
        const char* expected;
    } cases[] = {
        {"winter time, before the spring change", &springEvent, 0, "2026-03-29 01:59:58.0"},
        {"the last tenth of winter time", &springEvent, 19, "2026-03-29 01:59:59.9"},
        {"summer time starts an hour on", &springEvent, 20, "2026-03-29 03:00:00.0"},
        {"summer time, before the autumn change", &autumnEvent, 19, "2026-10-25 02:59:59.9"},
        {"winter time again, an hour back", &autumnEvent, 20, "2026-10-25 02:00:00.0"},
        {"the new year in winter time", nullptr, 0, "2026-01-01 01:00:00.0"},
    };
    const PlayerSettings newYear = Event(k2026, k2026 + 10, 100);
    for (const auto& c : cases) {
        const PlayerSettings& e = c.event ? *c.event : newYear;
        EXPECT_EQ(Narrow(FormatFrameLocalTime(e, c.frame)), c.expected) << c.behaviour;
    }
    // The label's three modes for the spring event's frame 20 at slider position 21.
    EXPECT_EQ(Narrow(FormatLabelText(springEvent, kTimeElapsed, 21, 20)), "00:00:02/00:00:04");
    EXPECT_EQ(Narrow(FormatLabelText(springEvent, kTimeLocal, 21, 20)), "2026-03-29 03:00:00.0");
    EXPECT_EQ(Narrow(FormatLabelText(springEvent, kTimeBoth, 21, 20)),
              "00:00:02/00:00:04  2026-03-29 03:00:00.0");
    EXPECT_EQ(Narrow(FormatLabelText(springEvent, kTimeLocal, -1, -1)), "---------- --:--:--.-")
        << "no frame on screen yet";
    EXPECT_EQ(Narrow(FormatFrameLocalTime(springEvent, -1)), "") << "no overlay without a frame";
}

} // namespace
} // namespace tolvane
