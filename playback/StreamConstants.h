// Values that the player window and the stream worker must agree on. Portable: no Windows
// headers.
#pragma once

#include <cstdint>

namespace tolvane {

// The pause between the worker's frames never goes below this, so at most 20 frames a second.
constexpr int32_t kMinFrameInterval = 50;
// The pause before playback has worked one out from the event's length and frame count.
constexpr int32_t kDefaultFrameInterval = 400;

// The pace rule, in this one place: milliseconds per frame of an event of `lengthSeconds` over
// `frameCount` frames, or `current` when the event has no length or no frames; never below
// kMinFrameInterval. (With no event, PaceInterval(0, 0, interval) is an interval as it is used.)
inline int32_t PaceInterval(uint64_t lengthSeconds, uint32_t frameCount, int32_t current) {
    int32_t interval = current;
    if (frameCount != 0 && lengthSeconds != 0) {
        // In 64 bits: an event longer than 49 days would wrap a 32-bit product into nonsense.
        const uint64_t ms = lengthSeconds > UINT64_MAX / 1000u ? UINT64_MAX : lengthSeconds * 1000u;
        const uint64_t perFrame = ms / frameCount;
        interval = perFrame > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX
                                                               : static_cast<int32_t>(perFrame);
    }
    return interval < kMinFrameInterval ? kMinFrameInterval : interval;
}

// The status ConnectionFailed reports for a server the page may not reach (its own host, or one
// an administrator's policy lists): apart from 0, the HTTP statuses (100 to 999) and the TLS
// failures (1001 to 1007). No connection was made.
constexpr int32_t kStatusServerNotAllowed = 2001;

// The playback rate's size: 0.25 to 16 times the event's pace (negative: backward).
constexpr double kMinPlaybackRate = 0.25;
constexpr double kMaxPlaybackRate = 16;

// A page's rate: its size held to 0.25..16, its sign kept; 0 and NaN leave `current`.
inline double ClampPlaybackRate(double requested, double current) {
    if (requested != requested || requested == 0) {
        return current;
    }
    const double size = requested < 0 ? -requested : requested;
    const double held = size < kMinPlaybackRate   ? kMinPlaybackRate
                        : size > kMaxPlaybackRate ? kMaxPlaybackRate
                                                  : size;
    return requested < 0 ? -held : held;
}

} // namespace tolvane
