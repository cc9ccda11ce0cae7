// The pace of the slider's value announcements, natively and under Wine.
#include <gtest/gtest.h>

#include <vector>

#include "widgets/AnnouncePace.h"

namespace tolvane {
namespace {

// Ten seconds of playback at 10 frames a second, the window's timer asking whenever a change
// waits: announcements at most once a second (11 in the ten seconds, counting both ends), and
// the last position is told even though it came between two seconds.
TEST(AnnouncePace, PlaybackIsAnnouncedAtMostOnceASecondAndTheLastValueIsTold) {
    AnnouncePace pace;
    std::vector<uint64_t> told;
    uint64_t timerAt = 0;
    for (uint64_t now = 0; now <= 10050; now += 50) {
        if (timerAt != 0 && now >= timerAt && pace.Due(now)) {
            told.push_back(now);
        }
        if (now % 100 == 0 && now <= 9950 && pace.Changed(now)) {
            told.push_back(now); // a frame moved the slider
        }
        const uint64_t delay = pace.PendingDelay(now);
        timerAt = delay ? now + delay : 0;
    }
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front(), 0u); // the first change at once
    EXPECT_LE(told.size(), 11u);
    EXPECT_GE(told.size(), 10u);
    for (size_t i = 1; i < told.size(); ++i) {
        EXPECT_GE(told[i] - told[i - 1], 1000u) << "announcements " << i - 1 << " and " << i;
    }
    // The change at 9900 ms waited and was told when its second was over.
    EXPECT_EQ(told.back(), 10000u);
    EXPECT_EQ(pace.PendingDelay(10050), 0u);
}

TEST(AnnouncePace, TheUsersChangesAreToldAtOnceAndRestartTheInterval) {
    AnnouncePace pace;
    EXPECT_TRUE(pace.Changed(5000));
    pace.UserChanged(5100); // a key: told at once, even inside the second
    EXPECT_FALSE(pace.Changed(5900));
    EXPECT_EQ(pace.PendingDelay(5900), 200u); // the second counts from the key
    EXPECT_FALSE(pace.Due(6000));
    EXPECT_TRUE(pace.Due(6100));
    EXPECT_FALSE(pace.Due(6200)); // told once
    // A waiting change is dropped when the window goes.
    EXPECT_FALSE(pace.Changed(6500));
    pace.Cancel();
    EXPECT_EQ(pace.PendingDelay(6500), 0u);
    EXPECT_FALSE(pace.Due(9000));
}

} // namespace
} // namespace tolvane
