#include "player/FullScreenWindow.h"

#include "player/SystemDisplay.h"

BEGIN_MESSAGE_TABLE(CFullScreenWindow, CWnd)
    ON_MESSAGE(WM_CLOSE, OnClose)
    ON_MESSAGE(WM_DESTROY, OnDestroy)
    ON_MESSAGE(WM_ERASEBKGND, OnEraseBackground)
    ON_MESSAGE(WM_DPICHANGED, OnDpiChanged)
END_MESSAGE_TABLE()

CFullScreenWindow::~CFullScreenWindow() {
    Close();
}

bool CFullScreenWindow::Create(HWND owner, const RECT& monitor) {
    // No caption, no frame: the player window covers all of it.
    return CreateEx(0, nullptr, L"Tolvane", WS_POPUP | WS_CLIPCHILDREN, monitor, owner, 0);
}

void CFullScreenWindow::Close() {
    closing_ = true;
    if (m_hWnd) {
        DestroyWindow();
    }
}

LRESULT CFullScreenWindow::OnClose(WPARAM, LPARAM) {
    if (!closing_ && leaving_) {
        leaving_(); // the player window goes back into the page and this window with it
    }
    return 0;
}

LRESULT CFullScreenWindow::OnDestroy(WPARAM, LPARAM) {
    // Destroyed from outside (its owner going first): the player window must not go with it.
    if (!closing_ && leaving_) {
        closing_ = true;
        destroying_ = true;
        leaving_();
    }
    return Default();
}

LRESULT CFullScreenWindow::OnEraseBackground(WPARAM, LPARAM) {
    return 1; // the player window paints all of it
}

LRESULT CFullScreenWindow::OnDpiChanged(WPARAM wParam, LPARAM lParam) {
    // The system suggests a rectangle that keeps the window's size in inches; full screen keeps
    // its monitor instead, and the player window inside lays itself out at the new scale.
    MONITORINFO monitor = {sizeof monitor};
    if (::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &monitor)) {
        const RECT& r = monitor.rcMonitor;
        ::SetWindowPos(m_hWnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
    }
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        ::SendMessageW(child, WM_DPICHANGED, wParam, lParam);
    }
    return 0;
}
