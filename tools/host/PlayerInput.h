// Finding the player window's slider and time label inside a hosted control, and giving the
// slider input as a user does (Windows only).
#pragma once

#include <windows.h>

#include <string>

namespace tolvane::host {

// The seek slider and the time label of the player window inside a hosted control, found by the
// control ids the player window gives them (res/player_res.h); null when there is none.
HWND FindSlider(HWND control);
HWND FindTimeLabel(HWND control);

// The label's text as it shows it; empty if it keeps no window text.
std::wstring WindowText(HWND window);

// A navigation key on the focused slider: the slider takes the focus, then gets the key's
// down and up messages through the message queue.
void PressKey(HWND slider, int virtualKey);

// A left-button drag across the slider from x `from` to x `to` (client coordinates), in steps
// of a few pixels, through the message queue; the button goes down and up at the thumb's height.
void Drag(HWND slider, int from, int to);

} // namespace tolvane::host
