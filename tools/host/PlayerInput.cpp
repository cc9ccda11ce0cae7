#include "tools/host/PlayerInput.h"

#include <cstdlib>

namespace tolvane::host {
namespace {

struct Search {
    DWORD mask;
    DWORD want;
    HWND found;
};

BOOL CALLBACK MatchStyle(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    auto style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
    // Only static controls: the other children of the player window are dialogs or none.
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    bool dialog = lstrcmpW(name, L"#32770") == 0;
    if (!dialog && (style & WS_CHILD) && (style & search->mask) == search->want) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND FindByStyle(HWND control, DWORD mask, DWORD want) {
    Search search = {mask, want, nullptr};
    if (control)
        EnumChildWindows(control, MatchStyle, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

LPARAM Point(int x, int y) {
    return MAKELPARAM(static_cast<WORD>(static_cast<short>(x)), static_cast<WORD>(y));
}

} // namespace

HWND FindSlider(HWND control) {
    return FindByStyle(control, SS_NOTIFY | SS_TYPEMASK, SS_NOTIFY);
}

HWND FindTimeLabel(HWND control) {
    return FindByStyle(control, SS_TYPEMASK | SS_CENTERIMAGE | SS_NOTIFY,
                       SS_CENTER | SS_CENTERIMAGE);
}

std::wstring WindowText(HWND window) {
    if (!window)
        return {};
    int n = GetWindowTextLengthW(window);
    if (n <= 0)
        return {};
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    int got = GetWindowTextW(window, text.data(), n + 1);
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return text;
}

void PressKey(HWND slider, int virtualKey) {
    SetFocus(slider);
    UINT scan = MapVirtualKeyW(static_cast<UINT>(virtualKey), MAPVK_VK_TO_VSC);
    // Navigation keys are extended keys on a PC keyboard.
    LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16) | (1 << 24);
    LPARAM up = down | (static_cast<LPARAM>(1) << 30) | (static_cast<LPARAM>(1) << 31);
    PostMessageW(slider, WM_KEYDOWN, static_cast<WPARAM>(virtualKey), down);
    PostMessageW(slider, WM_KEYUP, static_cast<WPARAM>(virtualKey), up);
}

void Drag(HWND slider, int from, int to) {
    RECT client;
    GetClientRect(slider, &client);
    const int y = client.bottom / 2;
    PostMessageW(slider, WM_LBUTTONDOWN, MK_LBUTTON, Point(from, y));
    const int distance = std::abs(to - from);
    const int steps = distance / 4 + 1;
    for (int i = 1; i <= steps; ++i) {
        int x = from + (to - from) * i / steps;
        PostMessageW(slider, WM_MOUSEMOVE, MK_LBUTTON, Point(x, y));
    }
    PostMessageW(slider, WM_LBUTTONUP, 0, Point(to, y));
}

} // namespace tolvane::host
