// The slider's position as a screen reader speaks it: "2 minutes 10 seconds of 5 minutes".
// Portable: no Windows headers.
#pragma once

#include <cstdint>
#include <string>

#include "player/PlayerSettings.h"

namespace tolvane {

// A length in words, largest unit first, units that are 0 left out: "1 hour 3 seconds",
// "2 minutes 10 seconds"; "0 seconds" for nothing. Days are counted as hours.
std::u16string SpokenDuration(uint64_t seconds);

// "elapsed of total" for a slider position (a frame index), each a SpokenDuration.
std::u16string SpokenPosition(const PlayerSettings& settings, int32_t position);

} // namespace tolvane
