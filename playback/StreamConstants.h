// Values that the player window and the stream worker must agree on. Portable: no Windows
// headers.
#pragma once

#include <cstdint>

namespace tolvane {

// The pause between the worker's frames never goes below this, so at most 20 frames a second.
constexpr int32_t kMinFrameInterval = 50;
// The pause before playback has worked one out from the event's length and frame count.
constexpr int32_t kDefaultFrameInterval = 400;

} // namespace tolvane
