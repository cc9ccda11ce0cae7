/*
 * Finds the player's windows and posts keyboard and mouse messages to its slider. A lookup goes
 * from a window to the first dialog below it and from there to a child by id. Input is only
 * queued, so it takes effect once the thread pumps messages; a Shift set in the key state must
 * last until then, and the caller lets go of it with ReleaseShift afterwards.
 */
#include "tools/host/PlayerInput.h"

#include <cstdlib>

#include "res/player_res.h"
#include "tools/host/PageScript.h"

namespace tolvane::host {
namespace {

// #32770 is the system's window class for dialogs. Returning FALSE ends the enumeration, so the
// first match wins.
BOOL CALLBACK MatchDialog(HWND window, LPARAM data) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (lstrcmpW(name, L"#32770") != 0)
        return TRUE;
    *reinterpret_cast<HWND*>(data) = window;
    return FALSE;
}

// A child of the player window by the control id it gives it: the player window is the dialog
// inside the control's window.
HWND FindPlayerChild(HWND control, int id) {
    // The null test matters: EnumChildWindows with no parent would go through the top-level
    // windows instead.
    HWND player = nullptr;
    if (control)
        EnumChildWindows(control, MatchDialog, reinterpret_cast<LPARAM>(&player));
    return player ? GetDlgItem(player, id) : nullptr;
}

// The coordinates are packed as 16-bit halves; a negative x keeps its sign for a receiver that
// reads it as a short.
LPARAM Point(int x, int y) {
    return MAKELPARAM(static_cast<WORD>(static_cast<short>(x)), static_cast<WORD>(y));
}

} // namespace

HWND FindSlider(HWND control) {
    return FindPlayerChild(control, IDC_SLIDER);
}

namespace {

BOOL CALLBACK FindPlayerWindow(HWND window, LPARAM found) {
    if (IsWindowVisible(window) && (GetWindowLongW(window, GWL_STYLE) & WS_POPUP) &&
        FindSlider(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

// A control that holds the slider is its own root. Otherwise the calling thread's visible pop-ups
// are searched, so this must run on the thread that owns them; with no match the control itself is
// returned.
HWND PlayerRoot(HWND control) {
    if (!control || FindSlider(control)) {
        return control;
    }
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindPlayerWindow, reinterpret_cast<LPARAM>(&found));
    return found ? found : control;
}

HWND FindTimeLabel(HWND control) {
    return FindPlayerChild(control, IDC_TIME_LABEL);
}

std::wstring WindowText(HWND window) {
    if (!window)
        return {};
    int n = GetWindowTextLengthW(window);
    if (n <= 0)
        return {};
    // The reported length may exceed the real one, so the buffer, with room for the terminator, is
    // cut to what was copied.
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    int got = GetWindowTextW(window, text.data(), n + 1);
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return text;
}

// Shift held as the thread sees it (GetKeyState) while the key goes through the queue;
// ReleaseShift lets go of it again.
static void HoldShift() {
    BYTE keys[256];
    GetKeyboardState(keys);
    // The high bit marks a key as down.
    keys[VK_SHIFT] |= 0x80;
    keys[VK_LSHIFT] |= 0x80;
    SetKeyboardState(keys);
}

void PressKey(HWND slider, int virtualKey) {
    if (virtualKey == kShiftF10) {
        PressShiftF10(slider);
        return;
    }
    SetFocus(slider);
    if (virtualKey & kShiftHeld) {
        HoldShift(); // until ReleaseShift, as for Shift+F10
        // The flag lies above the virtual-key range and must go before the code is used: 0x10025
        // becomes 0x25, Left.
        virtualKey &= ~kShiftHeld;
    }
    UINT scan = MapVirtualKeyW(static_cast<UINT>(virtualKey), MAPVK_VK_TO_VSC);
    // Navigation keys are extended keys on a PC keyboard.
    LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16) | (1 << 24);
    LPARAM up = down | (static_cast<LPARAM>(1) << 30) | (static_cast<LPARAM>(1) << 31);
    PostMessageW(slider, WM_KEYDOWN, static_cast<WPARAM>(virtualKey), down);
    PostMessageW(slider, WM_KEYUP, static_cast<WPARAM>(virtualKey), up);
}

void PressShiftF10(HWND slider) {
    SetFocus(slider);
    HoldShift();
    const UINT scan = MapVirtualKeyW(VK_F10, MAPVK_VK_TO_VSC);
    const LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16);
    const LPARAM up = down | (static_cast<LPARAM>(1) << 30) | (static_cast<LPARAM>(1) << 31);
    // F10 is a system key, so Windows sends it as WM_SYSKEYDOWN and WM_SYSKEYUP.
    PostMessageW(slider, WM_SYSKEYDOWN, VK_F10, down);
    PostMessageW(slider, WM_SYSKEYUP, VK_F10, up);
}

void ReleaseShift() {
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_SHIFT] &= 0x7F;
    keys[VK_LSHIFT] &= 0x7F;
    SetKeyboardState(keys);
}

void Drag(HWND slider, int from, int to) {
    RECT client;
    GetClientRect(slider, &client);
    const int y = client.bottom / 2;
    PostMessageW(slider, WM_LBUTTONDOWN, MK_LBUTTON, Point(from, y));
    const int distance = std::abs(to - from);
    // Moves are at most 4 pixels apart: from 10 to 30 there are 6, at 13, 16, 20, 23, 26 and 30.
    // Equal ends still give one move.
    const int steps = distance / 4 + 1;
    for (int i = 1; i <= steps; ++i) {
        int x = from + (to - from) * i / steps;
        PostMessageW(slider, WM_MOUSEMOVE, MK_LBUTTON, Point(x, y));
    }
    PostMessageW(slider, WM_LBUTTONUP, 0, Point(to, y));
}

} // namespace tolvane::host
