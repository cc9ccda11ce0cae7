/*
 * Asks Windows for the scale and the high contrast setting on each call, keeping neither, and
 * falls back to 96 dpi or to off when the system gives no answer.
 */
#include "player/SystemDisplay.h"

namespace tolvane {

int32_t WindowDpi(HWND window) {
    // Windows 10 and Wine have GetDpiForWindow; older systems scale every window alike.
    using GetDpiForWindowProc = UINT(WINAPI*)(HWND);
    // Looked up at run time, and once, since a direct import would keep the program from loading
    // on a system without it.
    static const auto getDpiForWindow =
        reinterpret_cast<GetDpiForWindowProc>(reinterpret_cast<void*>(
            ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow && window) {
        if (const UINT dpi = getDpiForWindow(window)) {
            return static_cast<int32_t>(dpi);
        }
    }
    int32_t dpi = 96;
    if (HDC screen = ::GetDC(nullptr)) {
        dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
        ::ReleaseDC(nullptr, screen);
    }
    return dpi > 0 ? dpi : 96;
}

bool HighContrastOn() {
    HIGHCONTRASTW contrast = {};
    // The call needs the size set beforehand.
    contrast.cbSize = sizeof(contrast);
    return ::SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0) &&
           (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

} // namespace tolvane
