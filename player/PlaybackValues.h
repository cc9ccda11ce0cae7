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

} // namespace tolvane
