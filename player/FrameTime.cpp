/*
 * Turns frame indexes into moments and back, and moments into the label's, overlay's and file
 * name's text. Both directions rest on EventStartMs and FrameTimeIntervalMs, so FrameAtTime undoes
 * FrameTimeMs for indexes within the event. The text side goes from FrameTimeMs through
 * ToLocalTime to a formatter, and an empty string carries "no frame" or a failed conversion up to
 * FormatLabelText. Nothing is kept between calls: results depend on the arguments and on the local
 * time conversion.
 */
#include "player/FrameTime.h"

#include <cmath>
#include <cstdio>

#include "player/LocalTime.h"
#include "player/TimeText.h"

namespace tolvane {

namespace {

// As many characters as FormatCivilTime gives for a four-digit year, 21, so the text keeps its
// length when a time arrives.
const char16_t kNoLocalTime[] = u"---------- --:--:--.-";

} // namespace

// With EventStartTime 1000, a stamp of 1000400 is used as it is, while 1001000 is already the next
// second and gives 1000000.
double EventStartMs(const PlayerSettings& settings) {
    const double start = static_cast<double>(settings.EventStartTime) * 1000.0;
    const double stamp = static_cast<double>(settings.EventTimeStamp);
    return stamp >= start && stamp < start + 1000.0 ? stamp : start;
}

double FrameTimeIntervalMs(const PlayerSettings& settings) {
    if (settings.FrameCount == 0) {
        return 0;
    }
    return static_cast<double>(EventLength(settings)) * 1000.0 /
           static_cast<double>(settings.FrameCount);
}

double FrameTimeMs(const PlayerSettings& settings, int32_t index) {
    return EventStartMs(settings) +
           static_cast<double>(index < 0 ? 0 : index) * FrameTimeIntervalMs(settings);
}

// For 10 seconds and 40 frames the interval is 250 ms: 600 ms after the start gives floor(2.4),
// frame 2, and 60 seconds after it gives 39. The test for a zero interval has to come before the
// division.
int32_t FrameAtTime(const PlayerSettings& settings, double ms) {
    const double interval = FrameTimeIntervalMs(settings);
    const double last = settings.FrameCount == 0 ? 0 : static_cast<double>(settings.FrameCount) - 1;
    const double from = ms - EventStartMs(settings);
    if (!(from > 0) || interval <= 0) {
        return 0; // before the start, at it, not a number, or every frame at the start
    }
    // A microsecond's grace: the time of a frame, a sum rounded at the start's magnitude
    // (about 10^12 ms), lands on that frame rather than on the one before.
    const double index = std::floor((from + 0.001) / interval);
    const double clamped = index < last ? index : last;
    return static_cast<int32_t>(clamped < INT32_MAX ? clamped : INT32_MAX);
}

std::u16string FormatCivilTime(const CivilTime& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%d", static_cast<int>(t.year),
                  static_cast<int>(t.month), static_cast<int>(t.day), static_cast<int>(t.hour),
                  static_cast<int>(t.minute), static_cast<int>(t.second),
                  static_cast<int>(t.millisecond / 100));
    return WidenAscii(text);
}

// The name has no colons, which Windows forbids in file names, and keeps all three millisecond
// digits so that frames within the same tenth of a second get different names.
std::u16string SnapshotFileName(uint32_t eventId, const CivilTime& t) {
    char text[96];
    std::snprintf(text, sizeof text, "event-%u-%04d%02d%02d-%02d%02d%02d.%03d.jpg",
                  static_cast<unsigned>(eventId), static_cast<int>(t.year),
                  static_cast<int>(t.month), static_cast<int>(t.day), static_cast<int>(t.hour),
                  static_cast<int>(t.minute), static_cast<int>(t.second),
                  static_cast<int>(t.millisecond));
    return WidenAscii(text);
}

std::u16string FormatFrameLocalTime(const PlayerSettings& settings, int32_t shownFrame) {
    CivilTime local;
    if (shownFrame < 0 || !ToLocalTime(FrameTimeMs(settings, shownFrame), &local)) {
        return std::u16string();
    }
    return FormatCivilTime(local);
}

std::u16string FormatLabelText(const PlayerSettings& settings, int32_t mode, int32_t sliderIndex,
                               int32_t shownFrame) {
    if (mode != kTimeLocal && mode != kTimeBoth) {
        return FormatTimeText(settings, sliderIndex);
    }
    std::u16string local = FormatFrameLocalTime(settings, shownFrame);
    if (local.empty()) {
        local = kNoLocalTime;
    }
    return mode == kTimeLocal ? local : FormatTimeText(settings, sliderIndex) + u"  " + local;
}

} // namespace tolvane
