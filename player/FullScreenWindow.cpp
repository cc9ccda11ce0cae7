#include "player/FullScreenWindow.h"

BEGIN_MESSAGE_TABLE(CFullScreenWindow, CWnd)
    ON_MESSAGE(WM_CLOSE, OnClose)
    ON_MESSAGE(WM_DESTROY, OnDestroy)
    ON_MESSAGE(WM_ERASEBKGND, OnEraseBackground)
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
