// The frame's own time: when a frame of the event was taken, as wall-clock time. Portable: no
// Windows headers; the one platform call (the local time of a moment) is LocalTime.h's.
//
// A frame's time is the event's start plus its index times the event's interval, the interval
// being the event's length over its frame count, exactly (the 50 ms floor paces playback; it
// does not move the frames' times):
//   start    = EventStartTime x 1000 ms, or EventTimeStamp when that falls within the same
//              second (the server's key for the event is its start in milliseconds, so it
//              carries the start's milliseconds that the seconds lose);
//   interval = (EventEndTime - EventStartTime) x 1000 / FrameCount ms (0 without frames or
//              length: every frame then has the start's time);
//   time(i)  = start + i x interval, in milliseconds since 1970-01-01 00:00 UTC.
#pragma once

#include <cstdint>
#include <string>

#include "player/PlayerSettings.h"

namespace tolvane {

// What the time label shows (the TimeDisplay setting).
enum TimeDisplayMode : int32_t {
    kTimeElapsed = 0, // elapsed/total
    kTimeLocal = 1,   // the frame's local date and time
    kTimeBoth = 2,    // both
    kTimeDisplayLast = kTimeBoth,
};

// The mode, or kTimeElapsed for a value that is none of them.
inline int32_t ClampTimeDisplayMode(int32_t mode) {
    return mode >= kTimeElapsed && mode <= kTimeDisplayLast ? mode : kTimeElapsed;
}

// The event's start in milliseconds since 1970 UTC.
double EventStartMs(const PlayerSettings& settings);
// The interval between two frames' times in milliseconds (fractional).
double FrameTimeIntervalMs(const PlayerSettings& settings);
// The time of frame `index`.
double FrameTimeMs(const PlayerSettings& settings, int32_t index);
// The frame at or before `ms`: 0 for a time before the start, the last frame for one after the
// end (FrameCount - 1; 0 without frames). A time that is not a number gives 0.
int32_t FrameAtTime(const PlayerSettings& settings, double ms);

// A moment as a calendar shows it.
struct CivilTime {
    int32_t year = 1970;
    int32_t month = 1; // 1 to 12
    int32_t day = 1;   // 1 to 31
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    int32_t millisecond = 0;
};

// "2026-01-01 10:00:03.4": the tenths truncated.
std::u16string FormatCivilTime(const CivilTime& t);
// "event-ID-YYYYMMDD-HHMMSS.mmm.jpg", the default name of a saved frame.
std::u16string SnapshotFileName(uint32_t eventId, const CivilTime& t);

// The label's text for `mode`: the elapsed part from the slider's index (-1: no position), the
// local part from the time of the frame on screen (`shownFrame`, -1: none, shown as dashes).
std::u16string FormatLabelText(const PlayerSettings& settings, int32_t mode, int32_t sliderIndex,
                               int32_t shownFrame);
// The local time text of the frame on screen, or empty without one (the picture's overlay).
std::u16string FormatFrameLocalTime(const PlayerSettings& settings, int32_t shownFrame);

} // namespace tolvane
