#include "tools/host/HostWindow.h"

namespace tolvane::host {
namespace {

const wchar_t kClassName[] = L"TolvaneHostWindow";
const int kMargin = 8;
const UINT kQueueMark = WM_APP + 0x51;

} // namespace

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

CHostWindow::~CHostWindow() {
    if (frame_) {
        frame_->Detach();
        frame_->Release();
    }
    if (window_ && !leave_)
        DestroyWindow(window_);
}

bool CHostWindow::Create(const wchar_t* title) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kClassName;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return false;
    // WS_CLIPCHILDREN: the page never paints over its controls.
    window_ = CreateWindowExW(0, kClassName, title, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                              200, 120, nullptr, nullptr, instance, this);
    if (!window_)
        return false;
    frame_ = new CInPlaceFrame(window_);
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
    return true;
}

void CHostWindow::EnsureClientSize(int right, int bottom) {
    RECT client;
    GetClientRect(window_, &client);
    int width = right + kMargin, height = bottom + kMargin;
    if (client.right >= width && client.bottom >= height)
        return;
    if (client.right > width)
        width = client.right;
    if (client.bottom > height)
        height = client.bottom;
    RECT frame = {0, 0, width, height};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(window_, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongW(window_, GWL_EXSTYLE)));
    SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool CHostWindow::PumpQueued(DWORD limit) {
    const unsigned mark = ++markSent_;
    PostMessageW(window_, kQueueMark, mark, 0);
    const double deadline = NowMs() + limit;
    while (markSeen_ != mark && !closed_ && NowMs() < deadline) {
        MSG msg;
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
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
    if (active && msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST &&
        active->TranslateAccelerator(&msg) == S_OK) {
        return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

bool CHostWindow::Pump(DWORD milliseconds) {
    const double deadline = NowMs() + milliseconds;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                closed_ = true;
                return false;
            }
            Dispatch(msg);
        }
        double left = deadline - NowMs();
        if (left <= 0)
            return !closed_;
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left) + 1, QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    }
}

LRESULT CALLBACK CHostWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<CHostWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == kQueueMark && self) {
        self->markSeen_ = static_cast<unsigned>(wParam);
        return 0;
    }
    if (message == WM_CLOSE && self) {
        // The user closed the page: the script stops; the controls are released by the runner.
        self->closed_ = true;
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace tolvane::host
