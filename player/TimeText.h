// Elapsed and total time text of the player window's time label. Portable: no Windows headers.
#pragma once

#include <cstdint>
#include <string>

#include "player/PlayerSettings.h"

namespace tolvane {

// The text as UTF-16, one unit per byte (for texts made with the C formatting functions).
std::u16string WidenAscii(const char* text);

// "%H:%M:%S" of a number of seconds: hours within a day, each field at least two digits.
std::u16string FormatSpan(int64_t seconds);

// Seconds of the event up to a frame index (index x length / FrameCount, the whole length when
// the event has no frames); never wraps.
uint64_t ElapsedSeconds(const PlayerSettings& settings, int32_t frameIndex);

// "elapsed/total" for a frame index; a negative index shows "--:--:--" as the elapsed part.
std::u16string FormatTimeText(const PlayerSettings& settings, int32_t frameIndex);

// What the label adds to the time at a playback rate other than 1: " x4", " x-2", " x0.25".
std::u16string RateSuffix(double rate);

} // namespace tolvane
