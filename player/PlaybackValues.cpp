/*
 * Works out from the player's settings what playback starts and moves with: the request text and
 * its first frame, the pace, the slider's range and start, and the targets of steps in rate or
 * position. Nothing is kept between calls. SliderMaximum also bounds StartSliderPosition and
 * StepTarget, so its cut to 2^31 - 1 carries over to both.
 */
#include "player/PlaybackValues.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace tolvane {

std::u16string BuildRequestPath(const PlayerSettings& settings, uint32_t frameStart) {
    char text[128];
    const int n = std::snprintf(
        text, sizeof text, "ovisto/cgi/player_src.cgi?eventid=%u&framestart=%u&timestamp=%llu",
        static_cast<unsigned>(settings.EventID), static_cast<unsigned>(frameStart),
        static_cast<unsigned long long>(settings.EventTimeStamp));
    std::u16string path;
    // snprintf returns the untruncated length, or a negative number on failure, which leaves the
    // path empty; hence the second bound.
    for (int i = 0; i < n && i < static_cast<int>(sizeof text) - 1; ++i) {
        path.push_back(static_cast<char16_t>(text[i]));
    }
    return path;
}

uint32_t RequestStartFrame(const PlayerSettings& settings) {
    // A FrameCount of 0 must skip this, or FrameCount - 1 would wrap.
    if (settings.FrameCount != 0 && settings.StartFrame >= settings.FrameCount) {
        return settings.FrameCount - 1;
    }
    return settings.StartFrame;
}

int32_t ComputeFrameInterval(const PlayerSettings& settings, int32_t current) {
    return PaceInterval(EventLength(settings), settings.FrameCount, current);
}

int32_t SliderMaximum(const PlayerSettings& settings) {
    return settings.FrameCount > static_cast<uint32_t>(INT32_MAX)
               ? INT32_MAX
               : static_cast<int32_t>(settings.FrameCount);
}

int32_t StartSliderPosition(const PlayerSettings& settings) {
    const int32_t maximum = SliderMaximum(settings);
    // The maximum itself is allowed: StartFrame 100 of 100 stands at 100, though RequestStartFrame
    // gives 99.
    return settings.StartFrame > static_cast<uint32_t>(maximum)
               ? maximum
               : static_cast<int32_t>(settings.StartFrame);
}

double SteppedRate(double rate, int step) {
    const double size = std::fabs(rate);
    const double sign = rate < 0 ? -1 : 1;
    if (step > 0) {
        // Relies on kRateSteps ascending: -3 stepped up becomes -4, stepped down -2.
        for (double r : kRateSteps) {
            if (r > size) {
                return sign * r;
            }
        }
    } else if (step < 0) {
        for (auto it = std::rbegin(kRateSteps); it != std::rend(kRateSteps); ++it) {
            if (*it < size) {
                return sign * *it;
            }
        }
    }
    return rate;
}

int32_t FramesInSeconds(const PlayerSettings& settings, int32_t interval, int32_t seconds) {
    const uint64_t length = EventLength(settings);
    int64_t frames = 0;
    if (settings.FrameCount != 0 && length != 0) {
        frames = static_cast<int64_t>(static_cast<double>(settings.FrameCount) * seconds /
                                      static_cast<double>(length));
    } else {
        frames = static_cast<int64_t>(seconds) * 1000 / std::max(interval, kMinFrameInterval);
    }
    // Negative `seconds` also end as 1, so direction is lost here.
    return static_cast<int32_t>(std::clamp<int64_t>(frames, 1, INT32_MAX));
}

int32_t StepTarget(const PlayerSettings& settings, int32_t onScreen, int32_t count) {
    // Without frames, `last` must be 0, not -1: std::clamp needs ordered bounds.
    const int64_t last = std::max<int64_t>(0, static_cast<int64_t>(SliderMaximum(settings)) - 1);
    return static_cast<int32_t>(
        std::clamp<int64_t>(static_cast<int64_t>(onScreen) + count, 0, last));
}

} // namespace tolvane
