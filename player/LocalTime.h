// The local calendar time of a moment, in the system's time zone with the daylight-saving rule
// that zone has for that date. Portable interface; one side for Win32, one for POSIX.
#pragma once

#include "player/FrameTime.h"

namespace tolvane {

// False for a moment the system cannot convert (before 1601 on Windows, not a number).
bool ToLocalTime(double msSince1970, CivilTime* out);

} // namespace tolvane
