/*
 * Runs the window that hosted controls sit in and the message loops that keep them alive. Both
 * pumps pass each message they take, except WM_QUIT, through Dispatch, which offers keys to the
 * frame's UI-active object before normal handling. Closing the window sets closed_ and posts
 * WM_QUIT, so a running loop ends and the pumps report false. Create has to succeed first, because
 * the frame is built on its window handle.
 */
#include "tools/host/HostWindow.h"

namespace tolvane::host {
namespace {

const int kMargin = 8;
const UINT kQueueMark = WM_APP + 0x51;
// How long a pump of 0 ms may dispatch what is waiting: the queue of many playing controls is
// never empty.
const double kDrainLimit = 50;

} // namespace

// The counter's frequency is fixed while the system runs, so it is read once.
double NowMs() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

BEGIN_MESSAGE_TABLE(CHostWindow, CWnd)
    ON_MESSAGE(WM_ERASEBKGND, OnEraseBackground)
    ON_MESSAGE(kQueueMark, OnQueueMark)
    ON_MESSAGE(WM_CLOSE, OnClose)
END_MESSAGE_TABLE()

CHostWindow::~CHostWindow() {
    // Sites hold their own references to the frame, so it can outlive this window; detaching makes
    // it let go of the active object now.
    if (frame_) {
        frame_->Detach();
    }
    if (m_hWnd && leave_) {
        Detach(); // the window stays, ours no more
    }
}

bool CHostWindow::Create(const wchar_t* title) {
    // WS_CLIPCHILDREN: the page never paints over its controls.
    const RECT place = {0, 0, 200, 120};
    if (!CreateEx(0, nullptr, title, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, place, nullptr, 0)) {
        return false;
    }
    frame_.Reset(new CInPlaceFrame(m_hWnd));
    ShowWindow(m_hWnd, SW_SHOWNORMAL);
    UpdateWindow(m_hWnd);
    return true;
}

void CHostWindow::EnsureClientSize(int right, int bottom) {
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    int width = right + kMargin, height = bottom + kMargin;
    if (client.right >= width && client.bottom >= height)
        return;
    // Each side only grows. With a 500 x 200 client area and a request for 400 x 300, the margin
    // gives 408 x 308 and the result is 500 x 308.
    if (client.right > width)
        width = client.right;
    if (client.bottom > height)
        height = client.bottom;
    RECT frame = {0, 0, width, height};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_EXSTYLE)));
    SetWindowPos(m_hWnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Each call has its own mark number, so a marker left over from an earlier call that timed out
// does not end this one. The limit is checked between messages; one long handler can overrun it.
bool CHostWindow::PumpQueued(DWORD limit) {
    const unsigned mark = ++markSent_;
    PostMessageW(m_hWnd, kQueueMark, mark, 0);
    const double deadline = NowMs() + limit;
    while (markSeen_ != mark && !closed_ && NowMs() < deadline) {
        MSG msg;
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Waits at most 10 ms at a time, so the deadline is looked at again even if nothing
            // arrives.
            MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            continue;
        }
        if (msg.message == WM_QUIT) {
            closed_ = true;
            break;
        }
        Dispatch(msg);
    }
    return !closed_;
}

void CHostWindow::Dispatch(MSG& msg) {
    IOleInPlaceActiveObject* active = frame_ ? frame_->ActiveObject() : nullptr;
    // S_OK means the control has used the key; dispatching it as well would handle it twice.
    if (active && msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST &&
        active->TranslateAccelerator(&msg) == S_OK) {
        return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

bool CHostWindow::Pump(DWORD milliseconds) {
    const double start = NowMs();
    // With 0 ms the deadline has already come, so the loop below drains until kDrainLimit and then
    // returns without waiting.
    const double deadline = start + milliseconds;
    // The deadline ends the pump whatever the queue still holds.
    const double stop = milliseconds ? deadline : start + kDrainLimit;
    for (;;) {
        MSG msg;
        while (NowMs() < stop && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                closed_ = true;
                return false;
            }
            Dispatch(msg);
        }
        double left = deadline - NowMs();
        if (left <= 0)
            return !closed_;
        // The cast drops the fraction, so one is added: 3.7 ms left waits up to 4 ms instead of
        // spinning through the last part.
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left) + 1, QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    }
}

// The page's background is the window colour.
LRESULT CHostWindow::OnEraseBackground(WPARAM wParam, LPARAM) {
    RECT client;
    GetClientRect(&client);
    FillRect(reinterpret_cast<HDC>(wParam), &client, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    return 1;
}

LRESULT CHostWindow::OnQueueMark(WPARAM wParam, LPARAM) {
    markSeen_ = static_cast<unsigned>(wParam);
    return 0;
}

LRESULT CHostWindow::OnClose(WPARAM, LPARAM) {
    // The user closed the page: the script stops; the controls are released by the runner.
    closed_ = true;
    // The message is not passed on to default handling, which would destroy the window while
    // controls still live in it.
    PostQuitMessage(0);
    return 0;
}

} // namespace tolvane::host
