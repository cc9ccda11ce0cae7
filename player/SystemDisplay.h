// What the system says about how the player window is to be shown: its display scale and
// whether high contrast is on. Windows build only.
#pragma once

#include <windows.h>

#include <cstdint>

// A top-level window moved to another scale, and its children after it (Windows 10 1703).
#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif
#ifndef WM_DPICHANGED_AFTERPARENT
#define WM_DPICHANGED_AFTERPARENT 0x02E3
#endif

namespace tolvane {

// Dots per inch of the window: its monitor's where the process follows each monitor's scale,
// the system's otherwise (before Windows 10, the screen's).
int32_t WindowDpi(HWND window);

// The user has high contrast on (SPI_GETHIGHCONTRAST).
bool HighContrastOn();

} // namespace tolvane
