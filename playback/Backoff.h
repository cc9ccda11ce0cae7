// How long the worker waits before it tries the server again after a failed attempt (refused,
// unreachable, a status other than 200, a stream without a frame): one frame interval, never
// less than 250 ms, then twice the previous wait each time, never more than 8 s. A frame received,
// or any command, starts the schedule over, so a server is never hammered with the credentials.
#pragma once

#include <cstdint>

namespace tolvane {

constexpr int32_t kFirstRetryFloor = 250; // milliseconds
constexpr int32_t kLongestRetry = 8000;   // milliseconds

class Backoff {
public:
    // The wait before the next attempt, in milliseconds; frameInterval sets the first one.
    int32_t NextDelay(int32_t frameInterval);
    void Reset() { last_ = 0; }

private:
    int32_t last_ = 0;
};

} // namespace tolvane
