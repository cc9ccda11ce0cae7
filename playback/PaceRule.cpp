#include "playback/PaceRule.h"

#include <algorithm>
#include <cmath>

namespace tolvane {

PaceDuration EffectiveInterval(int32_t eventInterval, double rate) {
    const double ms = PaceInterval(0, 0, eventInterval); // the event's floor, never the rate's
    const double size = std::fabs(ClampPlaybackRate(rate, 1));
    return PaceDuration(static_cast<int64_t>(std::llround(ms * 1000 / size)));
}

PaceDuration PassOverSlack(double rate, PaceDuration interval) {
    return RestartsClockWhenLate(rate) ? interval * kEventPaceSlack : PaceDuration(0);
}

bool RestartsClockWhenLate(double rate) {
    // The event's own pace, forward or backward: what the link brings late is shown and the
    // clock moves on; lateness of the decoders or the window is caught up by passing over.
    return std::fabs(ClampPlaybackRate(rate, 1)) == 1;
}

PaceClock::time_point FrameClock::Due(int32_t frame) const {
    const int64_t steps = std::max<int64_t>(0, (static_cast<int64_t>(frame) - originFrame) *
                                                   static_cast<int64_t>(direction));
    return origin + interval * steps;
}

int32_t FrameClock::DueFrame(PaceClock::time_point now) const {
    if (now <= origin || interval.count() <= 0) {
        return originFrame;
    }
    const int64_t steps = std::chrono::duration_cast<PaceDuration>(now - origin) / interval;
    const int64_t frame = originFrame + steps * direction;
    return static_cast<int32_t>(std::clamp<int64_t>(frame, INT32_MIN, INT32_MAX));
}

namespace {

// How long the screen may stand still before the frame that ends it is shown, late or not.
PaceDuration StillScreen(const FrameClock& clock) {
    return std::max(clock.interval * 2, kDisplayInterval * 4);
}

} // namespace

bool PassOver(const FrameClock& clock, const PassOverCase& c) {
    // Nothing on screen yet since the Play: the screen stands still, whatever made the first late.
    if (c.first || c.endFrame || c.slack == PaceDuration::max() || !c.anyOut) {
        return false;
    }
    // A screen standing still this long shows what comes, late or not.
    if (c.now - c.lastOut >= StillScreen(clock)) {
        return false;
    }
    // When this frame could be on screen: once decoded, and a display interval after the last.
    const PaceClock::time_point ready = std::max(c.now + c.decode, c.lastOut + kDisplayInterval);
    return clock.Due(c.frame + clock.direction) + c.slack <= ready;
}

bool RestartsClock(const FrameClock& clock, const RestartCase& c) {
    const PaceClock::time_point late = clock.Due(c.frame) + clock.interval;
    return c.now > late && c.asked <= late && c.read - c.asked > clock.interval;
}

bool IsLongSkip(const FrameClock& clock, int32_t nextToRead, PaceClock::time_point now) {
    const int64_t ahead =
        (static_cast<int64_t>(clock.DueFrame(now)) - nextToRead) * clock.direction;
    return ahead > kLongSkip;
}

} // namespace tolvane
