// The window that holds the player window while the picture fills the screen: a pop-up across
// the monitor the control is on, owned by the container's top-level window (so it stays above
// it and goes with it). Windows build only.
#pragma once

#include <windows.h>

#include <functional>

#include "framework/Wnd.h"

class CFullScreenWindow : public CWnd {
public:
    // `leaving` runs when the window is closed or destroyed from outside (the owner going, the
    // system closing it), while the player window is still inside it.
    explicit CFullScreenWindow(std::function<void()> leaving) : leaving_(std::move(leaving)) {}
    ~CFullScreenWindow() override;

    // Creates the window over `monitor` (screen coordinates), owned by `owner`. False on
    // failure.
    bool Create(HWND owner, const RECT& monitor);
    // Destroys the window without running `leaving`.
    void Close();
    // Inside its own destruction from outside: the object must outlive that message.
    bool Destroying() const { return destroying_; }

private:
    LRESULT OnClose(WPARAM wParam, LPARAM lParam);
    LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
    LRESULT OnEraseBackground(WPARAM wParam, LPARAM lParam);
    LRESULT OnDpiChanged(WPARAM wParam, LPARAM lParam);

    std::function<void()> leaving_;
    bool closing_ = false;
    bool destroying_ = false;

    DECLARE_MESSAGE_TABLE(CFullScreenWindow)
};
