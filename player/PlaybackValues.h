// The values the player window hands to the stream worker when playback starts, stops or seeks,
// worked out from the settings. Portable: no Windows headers.
#pragma once

#include <cstdint>
#include <string>

#include "player/PlayerSettings.h"
#include "playback/StreamConstants.h"

namespace tolvane {

// "ovisto/cgi/player_src.cgi?eventid=%u&framestart=%u&timestamp=%llu" from EventID and
// EventTimeStamp of the settings and the given first frame: each the unsigned number it is, so
// what the page set is what the server reads.
std::u16string BuildRequestPath(const PlayerSettings& settings, uint32_t frameStart);

// The first frame Play asks for: StartFrame, but the event's last frame (FrameCount - 1) for a
// StartFrame at or beyond the event's end when FrameCount is set.
uint32_t RequestStartFrame(const PlayerSettings& settings);

// The pace rule (PaceInterval) for the settings' event: milliseconds per frame (length /
// FrameCount), or `current` when the event has no length or no frames; never below
// kMinFrameInterval.
int32_t ComputeFrameInterval(const PlayerSettings& settings, int32_t current);

// The slider's range is 0 to FrameCount, held to the largest range the slider has (2^31 - 1):
// beyond it the position still counts the frames shown.
int32_t SliderMaximum(const PlayerSettings& settings);

// Where the slider stands when playback starts: StartFrame, but no further than the slider's
// maximum.
int32_t StartSliderPosition(const PlayerSettings& settings);

// The rates the keys go through, by size: each press of + or - moves one along, the sign kept.
constexpr double kRateSteps[] = {0.25, 0.5, 1, 2, 4, 8, 16};
// The next rate up (step 1) or down (step -1) from `rate`; a rate between two steps goes to the
// nearer one in that direction; at either end it stays.
double SteppedRate(double rate, int step);

// How many frames of the event make `seconds` (from its length and frame count, else from the
// interval in use), at least 1.
int32_t FramesInSeconds(const PlayerSettings& settings, int32_t interval, int32_t seconds);

// The frame `count` frames from the one on screen (-1: none yet), held to the event's frames.
int32_t StepTarget(const PlayerSettings& settings, int32_t onScreen, int32_t count);

} // namespace tolvane
