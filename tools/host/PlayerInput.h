// Finding the player window's slider and time label inside a hosted control, and giving the
// slider input as a user does (Windows only).
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace tolvane::host {

// The seek slider and the time label of the player window inside a hosted control, found by the
// control ids the player window gives them (res/player_res.h); null when there is none.
HWND FindSlider(HWND control);
HWND FindTimeLabel(HWND control);

// Where the player shows itself: the control's window, or while the picture fills the screen
// the full-screen window of this thread that holds the player.
HWND PlayerRoot(HWND control);

// The label's text as it shows it; empty if it keeps no window text.
std::wstring WindowText(HWND window);

// A navigation key on the focused slider: the slider takes the focus, then gets the key's
// down and up messages through the message queue.
void PressKey(HWND slider, int virtualKey);
// Shift+F10 on the focused slider (KeyCode's kShiftF10): Shift held in the thread's key state
// until ReleaseShift.
void PressShiftF10(HWND slider);
void ReleaseShift();

// A left-button drag across the slider from x `from` to x `to` (client coordinates), in steps
// of a few pixels, through the message queue; the button goes down and up at the thumb's height.
void Drag(HWND slider, int from, int to);

} // namespace tolvane::host

namespace tolvane::host {

// The window a mouse at `point` (the control's client coordinates) reaches, as the system's hit
// test finds it: the deepest child under the point that does not let the mouse through (a static
// control without SS_NOTIFY does); `at` gets the point in that window's client coordinates.
HWND MouseTarget(HWND control, POINT point, POINT* at);

// A right-button click, a left-button double-click, and wheel notches at a point of the
// control, through the message queue as the system delivers them.
void RightClick(HWND control, POINT point);
void DoubleClick(HWND control, POINT point);
void Wheel(HWND control, POINT point, int notches);
// A left-button drag from `from` to `to` in steps of a few pixels (a click when they are equal),
// all to the window the press reaches, as a window that captures the mouse gets them.
void MouseDrag(HWND control, POINT from, POINT to);

// While a step pumps, a pop-up menu of this thread that opens is printed through `print` as
// "menu ITEM | ITEM ..." (a grayed item in brackets, a checked one with a *), then answered
// with `answer`: a letter chooses the item it underlines, a key name presses that key, empty
// presses Escape. A file dialog that opens after it is printed as "file dialog TITLE, name
// DEFAULT" and answered with `file` (the name typed, then Save), or cancelled when `file` is
// empty. Ends with the object.
class MenuAnswer {
public:
    MenuAnswer(std::string answer, std::function<void(const std::string&)> print,
               std::wstring file = std::wstring());
    ~MenuAnswer();
    MenuAnswer(const MenuAnswer&) = delete;
    MenuAnswer& operator=(const MenuAnswer&) = delete;

private:
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD);
    void Look();

    void LookForFileDialog();

    std::string answer_;
    std::function<void(const std::string&)> print_;
    std::wstring file_;
    UINT_PTR timer_ = 0;
    bool answered_ = false;
    bool dialogAnswered_ = false;
};

// Writes the clipboard's JFIF bytes to `path` and its CF_DIB as `path`.png; the line to print.
std::string SaveClipboard(const std::wstring& path);

} // namespace tolvane::host
