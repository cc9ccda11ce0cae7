// The host's top-level window, which holds the controls like a page, and its message pump
// (Windows only).
#pragma once

#include <windows.h>

#include "framework/Owners.h"
#include "framework/Wnd.h"
#include "tools/host/ControlSite.h"

namespace tolvane::host {

class CHostWindow : public CWnd {
public:
    CHostWindow() = default;
    ~CHostWindow() override;

    bool Create(const wchar_t* title);
    HWND Handle() const { return m_hWnd; }
    CInPlaceFrame* Frame() const { return frame_.get(); }

    // Grows the client area so that it holds `right` x `bottom` pixels plus a margin.
    void EnsureClientSize(int right, int bottom);

    // Dispatches messages until `milliseconds` have passed, however many are still queued then,
    // giving keyboard messages to the UI-active control first, as a browser does. With 0, what
    // is waiting, for at most a few tens of milliseconds. False once the user has closed the
    // window.
    bool Pump(DWORD milliseconds);
    bool Closed() const { return closed_; }

    // Dispatches what is in the queue now (and nothing posted later): a marker goes to the back
    // of the queue and messages are handled until it comes round, at most `limit` ms.
    bool PumpQueued(DWORD limit = 1000);

    // Leaves the window to go with the process. Under Wine without a window manager, taking a
    // mapped top-level window down waits two seconds for the window manager's answer.
    void LeaveToProcessExit() { leave_ = true; }

private:
    void Dispatch(MSG& msg);
    LRESULT OnEraseBackground(WPARAM wParam, LPARAM lParam);
    LRESULT OnQueueMark(WPARAM wParam, LPARAM lParam);
    LRESULT OnClose(WPARAM wParam, LPARAM lParam);

    framework::ComPtr<CInPlaceFrame> frame_;
    bool closed_ = false;
    bool leave_ = false;
    unsigned markSent_ = 0, markSeen_ = 0;

    DECLARE_MESSAGE_TABLE(CHostWindow)
};

// Milliseconds from a fixed start, with sub-millisecond resolution.
double NowMs();

} // namespace tolvane::host
