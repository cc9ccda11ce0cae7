// The pixels of a window as the screen shows them, and their PNG file (Windows only).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane::host {

struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // top row first, 3 bytes a pixel, no padding
};

// Paints what is pending in the window and its children, then copies its client area.
bool CaptureWindow(HWND window, Pixels& out);

// Writes the pixels as a PNG file; false with the system's error code when it cannot.
bool WritePngFile(const std::wstring& path, const Pixels& pixels, DWORD* error);

} // namespace tolvane::host
