/*
 * Keeps the last wait; zero means none yet.
 */
#include "playback/Backoff.h"

#include <algorithm>

namespace tolvane {

int32_t Backoff::NextDelay(int32_t frameInterval) {
    if (last_ == 0) {
        last_ = std::clamp(frameInterval, kFirstRetryFloor, kLongestRetry);
    } else {
        // Capping before doubling keeps 5000 at 8000, not 10000.
        last_ = std::min(last_, kLongestRetry / 2) * 2;
    }
    return last_;
}

} // namespace tolvane
