// The pace of playback, computed in one place: the event's interval with its floor, the playback
// rate, the display's limit, and the rule for passing over frames the window could not show in
// time. Portable and pure: the worker, its decode threads and the player window all call it.
//
// Frame f of a Play is due at T(f) = origin + |f - f0| * E, E = the event's interval (never below
// kMinFrameInterval) / |rate|. A frame read is passed over (kept in the frame cache, not decoded,
// not shown) when the frame after it is already due by the time it could be on screen; at the
// event's own pace (rate 1 or -1) only once it is kEventPaceSlack intervals late while the screen
// moves. There a frame asked for in time that the link took more than an interval to bring
// starts the clock again instead: a slow link shows every frame it brings.
// Where the frame due is more than kLongSkip frames beyond the one read (never at the event's own
// pace), the server is asked again from the frame due.
#pragma once

#include <chrono>
#include <cstdint>

#include "playback/StreamConstants.h"

namespace tolvane {

using PaceClock = std::chrono::steady_clock;
using PaceDuration = std::chrono::microseconds;

// Two frames never go to the window closer than this: about 60 frames a second.
constexpr PaceDuration kDisplayInterval{16667};
// A frame due this many frames beyond the one read is asked for anew.
constexpr int32_t kLongSkip = 32;
// At the event's own pace a frame is passed over only once the frame after it is this many
// intervals late: a moment's lateness is made up by showing frames sooner, not by leaving any out.
constexpr int kEventPaceSlack = 3;

// The event's interval in ms (kMinFrameInterval at least) at the rate's multiple of its pace.
PaceDuration EffectiveInterval(int32_t eventInterval, double rate);

// How late the frame after one may be before the one is passed over: none at rates other than 1
// and -1; at the event's own pace, either way, kEventPaceSlack effective intervals.
PaceDuration PassOverSlack(double rate, PaceDuration interval);
// At rate 1 or -1 a frame made late by the link starts the count again
// (RestartsClock) and nothing is asked for anew; at any other rate the event's clock is always
// kept.
bool RestartsClockWhenLate(double rate);

// The clock of one Play: frame `originFrame` due at `origin`, each frame after it in the
// direction of play `interval` later.
struct FrameClock {
    PaceClock::time_point origin;
    int32_t originFrame = 0;
    int32_t direction = 1; // 1 forward, -1 backward
    PaceDuration interval{100000};

    PaceClock::time_point Due(int32_t frame) const;
    // The frame due at `now` (the latest whose time has come; originFrame before the origin).
    int32_t DueFrame(PaceClock::time_point now) const;
};

// What the pass-over decision looks at for frame `frame`, just read at `now`. No frame is passed
// over before one of the Play has gone to the window.
struct PassOverCase {
    int32_t frame = 0;
    bool first = false;    // the first frame of the Play: always shown
    bool endFrame = false; // the event's last frame in the direction of play: always shown
    PaceClock::time_point now;
    PaceDuration decode{0};        // what the last decode took
    PaceClock::time_point lastOut; // when the frame before went to the window
    bool anyOut = false;           // whether one has yet
    PaceDuration slack{0};         // PassOverSlack of the rate
};

bool PassOver(const FrameClock& clock, const PassOverCase& c);

// What the restart decision looks at for frame `frame`, going to the window at `now`.
struct RestartCase {
    int32_t frame = 0;
    PaceClock::time_point now;
    PaceClock::time_point asked; // when the worker set out to read it
    PaceClock::time_point read;  // when it had been read
};

// At the event's own pace (RestartsClockWhenLate): whether the clock starts again at frame
// `frame`, now. It does when the frame is more than an interval late, was asked for before it was,
// and the link took more than an interval to bring it: lateness the link caused is not caught up
// by passing frames over. Lateness of the decoders or the window (a frame asked for late, or read
// at once and late all the same) is, also after the screen stood still.
bool RestartsClock(const FrameClock& clock, const RestartCase& c);

// True when the frame due at `now` lies more than kLongSkip frames beyond `nextToRead`.
bool IsLongSkip(const FrameClock& clock, int32_t nextToRead, PaceClock::time_point now);

} // namespace tolvane
