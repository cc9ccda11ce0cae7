// The user's hands on the picture: the wheel zooms at the pointer, a drag pans while zoomed,
// a double-click or F fills the screen, 0 resets the zoom, Ctrl+C copies the frame, and the
// context menu (right button, Shift+F10, the menu key) offers all of it with the speeds. Only the
// user's input enters full screen: no script can.
#include <windows.h>

#include <commdlg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "player/FrameTime.h"
#include "player/FullScreenWindow.h"
#include "player/LocalTime.h"
#include "player/MainDialog.h"
#include "player/PlaybackValues.h"
#include "widgets/BitmapSlider.h"
#include "imaging/JpegDecoder.h"
#include "widgets/PictureView.h"

namespace {

enum MenuCommand : UINT {
    kMenuPlayPause = 1,
    kMenuCopy,
    kMenuSave,
    kMenuZoomReset,
    kMenuFullScreen,
    kMenuTimeElapsed,
    kMenuTimeLocal,
    kMenuTimeBoth,
    kMenuTimeOverlay,
    kMenuReverse,
    kMenuRateFirst, // then one item per step of tolvane::kRateSteps
};

// The speeds' items, each with the digit the keyboard chooses it by.
constexpr const wchar_t* kRateItems[] = {L"&0.25x", L"0.&5x", L"&1x", L"&2x",
                                         L"&4x",    L"&8x",   L"1&6x"};
static_assert(std::size(kRateItems) == std::size(tolvane::kRateSteps), "an item per rate step");

bool Inside(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

POINT PointOf(LPARAM lParam) {
    return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

// A block of global memory holding a copy of the bytes, for the clipboard; null on failure.
HGLOBAL GlobalCopy(const void* bytes, size_t size) {
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, size);
    void* to = block ? ::GlobalLock(block) : nullptr;
    if (!to) {
        if (block) {
            ::GlobalFree(block);
        }
        return nullptr;
    }
    std::memcpy(to, bytes, size);
    ::GlobalUnlock(block);
    return block;
}

// The frame at its own size as a packed DIB (header, then 32-bit rows bottom first), as
// CF_DIB holds it; null when it does not decode.
HGLOBAL FrameDib(const uint8_t* bytes, uint32_t length) {
    tolvane::JpegDecoder decoder;
    int width = 0;
    int height = 0;
    if (!decoder.ReadSize(bytes, length, &width, &height)) {
        return nullptr;
    }
    const size_t row = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> pixels;
    try {
        pixels.resize(row * static_cast<size_t>(height));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!decoder.Decode(bytes, length, width, height, pixels.data(), static_cast<int>(row))) {
        return nullptr;
    }
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height; // bottom-up: what every reader of CF_DIB takes
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(row * height);
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, sizeof header + row * height);
    auto* to = block ? static_cast<uint8_t*>(::GlobalLock(block)) : nullptr;
    if (!to) {
        if (block) {
            ::GlobalFree(block);
        }
        return nullptr;
    }
    std::memcpy(to, &header, sizeof header);
    for (int y = 0; y < height; ++y) {
        std::memcpy(to + sizeof header + row * static_cast<size_t>(height - 1 - y),
                    pixels.data() + row * static_cast<size_t>(y), row);
    }
    ::GlobalUnlock(block);
    return block;
}

} // namespace

LRESULT CMainDialog::OnMouseWheel(WPARAM wParam, LPARAM lParam) {
    POINT at = PointOf(lParam); // screen coordinates
    ::ScreenToClient(m_hWnd, &at);
    const RECT picture = PictureRect();
    if (!Inside(picture, at)) {
        return Default();
    }
    wheelRest_ += GET_WHEEL_DELTA_WPARAM(wParam);
    const int notches = wheelRest_ / WHEEL_DELTA;
    wheelRest_ -= notches * WHEEL_DELTA;
    if (notches != 0) {
        const double x = static_cast<double>(at.x - picture.left) / (picture.right - picture.left);
        const double y = static_cast<double>(at.y - picture.top) / (picture.bottom - picture.top);
        SetZoom(tolvane::ZoomAt(zoom_, tolvane::ZoomStep(zoom_.zoom, notches), x, y));
    }
    return 0;
}

LRESULT CMainDialog::OnLButtonDown(WPARAM, LPARAM lParam) {
    const POINT at = PointOf(lParam);
    if (!Inside(PictureRect(), at)) {
        return Default();
    }
    // The keys (F, 0, Esc, the menu key) come through the slider, the window's focus.
    if (CBitmapSlider* slider = GetSlider()) {
        slider->TakeFocusFromMouse();
    }
    pressed_ = true;
    dragged_ = false;
    pressAt_ = at;
    pressZoom_ = zoom_;
    ::SetCapture(m_hWnd);
    return 0;
}

LRESULT CMainDialog::OnMouseMove(WPARAM, LPARAM lParam) {
    if (!pressed_) {
        return Default();
    }
    const POINT at = PointOf(lParam);
    const RECT picture = PictureRect();
    // A press that moves less than the system's drag distance is a click: it pans nothing.
    if (!dragged_ && std::abs(at.x - pressAt_.x) < ::GetSystemMetrics(SM_CXDRAG) &&
        std::abs(at.y - pressAt_.y) < ::GetSystemMetrics(SM_CYDRAG)) {
        return 0;
    }
    dragged_ = true;
    if (pressZoom_.Zoomed() && picture.right > picture.left && picture.bottom > picture.top) {
        SetZoom(tolvane::Pan(
            pressZoom_, static_cast<double>(at.x - pressAt_.x) / (picture.right - picture.left),
            static_cast<double>(at.y - pressAt_.y) / (picture.bottom - picture.top)));
    }
    return 0;
}

LRESULT CMainDialog::OnLButtonUp(WPARAM, LPARAM) {
    if (!pressed_) {
        return Default();
    }
    pressed_ = false;
    if (::GetCapture() == m_hWnd) {
        ::ReleaseCapture();
    }
    return 0;
}

LRESULT CMainDialog::OnCaptureChanged(WPARAM, LPARAM) {
    pressed_ = false;
    return Default();
}

LRESULT CMainDialog::OnLButtonDblClk(WPARAM, LPARAM lParam) {
    if (!Inside(PictureRect(), PointOf(lParam))) {
        return Default();
    }
    ToggleFullScreen();
    return 0;
}

LRESULT CMainDialog::OnContextMenu(WPARAM, LPARAM lParam) {
    // From the keyboard (Shift+F10, the menu key) the position is -1, -1.
    const bool fromKeyboard =
        lParam == static_cast<LPARAM>(-1) || (LOWORD(lParam) == 0xFFFF && HIWORD(lParam) == 0xFFFF);
    if (fromKeyboard && ::GetTickCount() - appsMenuClosed_ < 500) {
        return 0; // the menu key's own, shown already
    }
    ShowContextMenu(PointOf(lParam), fromKeyboard);
    return 0;
}

LRESULT CMainDialog::OnKeyDown(WPARAM wParam, LPARAM) {
    const bool control = ::GetKeyState(VK_CONTROL) < 0;
    const bool alt = ::GetKeyState(VK_MENU) < 0;
    if (alt) {
        return Default();
    }
    // The playback keys first (play, step, rate), then the picture's.
    if (HandleKey(static_cast<UINT>(wParam), ::GetKeyState(VK_SHIFT) < 0)) {
        return 0;
    }
    switch (wParam) {
    case 'F':
        if (!control) {
            ToggleFullScreen();
            return 0;
        }
        break;
    case '0':
    case VK_NUMPAD0:
        if (!control) {
            SetZoom(tolvane::ZoomView());
            return 0;
        }
        break;
    case VK_ESCAPE:
        if (IsFullScreen()) {
            LeaveFullScreen();
            return 0;
        }
        break;
    case 'C':
        if (control) {
            CopyFrame();
            return 0;
        }
        break;
    case VK_APPS:
        // Opened here, as Wine's default processing does not; the system's own WM_CONTEXTMENU
        // for the same press, where it comes, finds the menu just closed and is dropped.
        ShowContextMenu(POINT{-1, -1}, true);
        appsMenuClosed_ = ::GetTickCount();
        return 0;
    default:
        break;
    }
    return Default();
}

LRESULT CMainDialog::OnSysKeyDown(WPARAM wParam, LPARAM) {
    if (wParam == VK_F10 && ::GetKeyState(VK_SHIFT) < 0) {
        ShowContextMenu(POINT{-1, -1}, true); // as the menu key: see OnKeyDown
        appsMenuClosed_ = ::GetTickCount();
        return 0;
    }
    return Default();
}

void CMainDialog::ShowContextMenu(POINT screen, bool fromKeyboard) {
    // From the keyboard the menu opens over the picture's middle; a click opens it where it
    // was, if that is on the picture.
    const RECT picture = PictureRect();
    if (fromKeyboard) {
        screen = POINT{(picture.left + picture.right) / 2, (picture.top + picture.bottom) / 2};
        ::ClientToScreen(m_hWnd, &screen);
    } else {
        POINT client = screen;
        ::ScreenToClient(m_hWnd, &client);
        if (!Inside(picture, client)) {
            return;
        }
    }
    HMENU menu = ::CreatePopupMenu();
    if (!menu) {
        return;
    }
    const bool frame = shownBlock_ != nullptr;
    const UINT needsFrame = frame ? MF_ENABLED : MF_GRAYED;
    ::AppendMenuW(menu, MF_STRING, kMenuPlayPause, playing_ ? L"&Pause" : L"&Play");
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    // The speeds: the rate's size checked, its direction by Reverse (R, as the key).
    const double rate = settings_.PlaybackRate;
    const UINT rateLast = kMenuRateFirst + static_cast<UINT>(std::size(kRateItems)) - 1;
    for (size_t i = 0; i < std::size(kRateItems); ++i) {
        ::AppendMenuW(menu, MF_STRING, kMenuRateFirst + i, kRateItems[i]);
    }
    for (size_t i = 0; i < std::size(kRateItems); ++i) {
        if (std::fabs(rate) == tolvane::kRateSteps[i]) {
            ::CheckMenuRadioItem(menu, kMenuRateFirst, rateLast,
                                 kMenuRateFirst + static_cast<UINT>(i), MF_BYCOMMAND);
        }
    }
    ::AppendMenuW(menu, MF_STRING | (rate < 0 ? MF_CHECKED : MF_UNCHECKED), kMenuReverse,
                  L"&Reverse\tR");
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING | (frame && ShownFrameIsJpeg() ? MF_ENABLED : MF_GRAYED),
                  kMenuCopy, L"&Copy frame\tCtrl+C");
    ::AppendMenuW(menu, MF_STRING | needsFrame, kMenuSave, L"&Save frame as...");
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING | (zoom_.Zoomed() ? MF_ENABLED : MF_GRAYED), kMenuZoomReset,
                  L"&Zoom reset\t0");
    ::AppendMenuW(menu, MF_STRING | (IsFullScreen() ? MF_CHECKED : MF_UNCHECKED), kMenuFullScreen,
                  IsFullScreen() ? L"&Full screen\tEsc" : L"&Full screen\tF");
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING, kMenuTimeElapsed, L"&Elapsed time");
    ::AppendMenuW(menu, MF_STRING, kMenuTimeLocal, L"&Local date and time");
    ::AppendMenuW(menu, MF_STRING, kMenuTimeBoth, L"&Both times");
    ::CheckMenuRadioItem(menu, kMenuTimeElapsed, kMenuTimeBoth, kMenuTimeElapsed + timeDisplay_,
                         MF_BYCOMMAND);
    ::AppendMenuW(menu, MF_STRING | (timeOverlay_ ? MF_CHECKED : MF_UNCHECKED), kMenuTimeOverlay,
                  L"&Time on the picture");
    // Opened from the keyboard, the first item is selected, so the arrows and Enter work.
    if (fromKeyboard) {
        ::PostMessageW(m_hWnd, WM_KEYDOWN, VK_DOWN, 0);
    }
    const UINT chosen =
        static_cast<UINT>(::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY,
                                           screen.x, screen.y, 0, m_hWnd, nullptr));
    ::DestroyMenu(menu);
    switch (chosen) {
    case kMenuPlayPause:
        if (playing_) {
            PausePlayback();
        } else {
            ResumePlayback();
        }
        break;
    case kMenuCopy:
        CopyFrame();
        break;
    case kMenuSave:
        SaveFrameAs();
        break;
    case kMenuZoomReset:
        SetZoom(tolvane::ZoomView());
        break;
    case kMenuFullScreen:
        ToggleFullScreen();
        break;
    case kMenuTimeElapsed:
    case kMenuTimeLocal:
    case kMenuTimeBoth:
        SetTimeDisplay(static_cast<int32_t>(chosen - kMenuTimeElapsed), timeOverlay_);
        break;
    case kMenuTimeOverlay:
        SetTimeDisplay(timeDisplay_, timeOverlay_ ? 0 : 1);
        break;
    case kMenuReverse:
        SetPlaybackRate(-settings_.PlaybackRate);
        break;
    default:
        if (chosen >= kMenuRateFirst && chosen < kMenuRateFirst + std::size(kRateItems)) {
            const double size = tolvane::kRateSteps[chosen - kMenuRateFirst];
            SetPlaybackRate(settings_.PlaybackRate < 0 ? -size : size);
        }
        break;
    }
}

void CMainDialog::CopyFrame() {
    if (!shownBlock_ || !ShownFrameIsJpeg()) {
        return;
    }
    const uint8_t* bytes = tolvane::LockFrameMemory(shownBlock_->Memory);
    if (!bytes) {
        return;
    }
    HGLOBAL dib = FrameDib(bytes, shownBlock_->Length);
    HGLOBAL jfif = GlobalCopy(bytes, shownBlock_->Length);
    tolvane::UnlockFrameMemory(shownBlock_->Memory);
    // The picture for every program, and the bytes as received for those that take JPEG.
    const UINT jfifFormat = ::RegisterClipboardFormatW(L"JFIF");
    if (::OpenClipboard(m_hWnd)) {
        ::EmptyClipboard();
        if (dib && ::SetClipboardData(CF_DIB, dib)) {
            dib = nullptr; // the clipboard's now
        }
        if (jfif && jfifFormat && ::SetClipboardData(jfifFormat, jfif)) {
            jfif = nullptr;
        }
        ::CloseClipboard();
    }
    if (dib) {
        ::GlobalFree(dib);
    }
    if (jfif) {
        ::GlobalFree(jfif);
    }
}

void CMainDialog::SaveFrameAs() {
    if (!shownBlock_) {
        return;
    }
    // Taken now: frames go on arriving while the dialog is open.
    std::vector<uint8_t> bytes;
    {
        const uint8_t* data = tolvane::LockFrameMemory(shownBlock_->Memory);
        if (!data) {
            return;
        }
        try {
            bytes.assign(data, data + shownBlock_->Length);
        } catch (const std::bad_alloc&) {
            tolvane::UnlockFrameMemory(shownBlock_->Memory);
            return;
        }
        tolvane::UnlockFrameMemory(shownBlock_->Memory);
    }
    tolvane::CivilTime local;
    wchar_t file[MAX_PATH] = {};
    if (tolvane::ToLocalTime(CurrentFrameTime(), &local)) {
        const std::u16string name = tolvane::SnapshotFileName(settings_.EventID, local);
        std::copy(name.begin(), name.begin() + std::min<size_t>(name.size(), MAX_PATH - 1), file);
    }
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = ::GetAncestor(m_hWnd, GA_ROOT);
    dialog.lpstrFilter = L"JPEG picture (*.jpg)\0*.jpg\0All files (*.*)\0*.*\0";
    dialog.lpstrFile = file;
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrDefExt = L"jpg";
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    // Only the user's choice here names a file: nothing else of the control writes one.
    if (!::GetSaveFileNameW(&dialog)) {
        return;
    }
    HANDLE out = ::CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    ::WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(out);
}

void CMainDialog::ToggleFullScreen() {
    if (IsFullScreen()) {
        LeaveFullScreen();
    } else {
        EnterFullScreen();
    }
}

void CMainDialog::EnterFullScreen() {
    if (IsFullScreen() || !m_hWnd || closing_) {
        return;
    }
    MONITORINFO monitor = {sizeof monitor};
    if (!::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &monitor)) {
        return;
    }
    retiredFullScreen_.reset();
    auto window = std::make_unique<CFullScreenWindow>([this] { LeaveFullScreen(); });
    const HWND owner = ::GetAncestor(m_hWnd, GA_ROOT);
    if (!window->Create(owner, monitor.rcMonitor)) {
        return;
    }
    pageParent_ = ::GetParent(m_hWnd);
    ::GetWindowRect(m_hWnd, &pageRect_);
    ::MapWindowPoints(nullptr, pageParent_, reinterpret_cast<POINT*>(&pageRect_), 2);
    fullScreen_ = std::move(window);
    ::SetParent(m_hWnd, fullScreen_->GetSafeHwnd());
    Relayout(); // at the screen's scale, across the whole of it
    ::ShowWindow(fullScreen_->GetSafeHwnd(), SW_SHOW);
    ::SetForegroundWindow(fullScreen_->GetSafeHwnd());
    if (CBitmapSlider* slider = GetSlider()) {
        ::SetFocus(slider->GetSafeHwnd()); // Esc and F come back through it
    }
    QueueEvent(PlayerEvent::FullScreenChanged, 1);
}

void CMainDialog::LeaveFullScreen() {
    if (!fullScreen_) {
        return;
    }
    std::unique_ptr<CFullScreenWindow> window = std::move(fullScreen_);
    retiredFullScreen_.reset();
    // Hidden before the player leaves it: under Wine, a pop-up destroyed right after a child
    // left it could make its X driver unmap a window that was gone (a fatal X error, seen
    // under load). It is destroyed later, when nothing moves.
    if (!window->Destroying()) {
        ::ShowWindow(window->GetSafeHwnd(), SW_HIDE);
    }
    if (m_hWnd && ::IsWindow(pageParent_)) {
        ::SetParent(m_hWnd, pageParent_);
        ::SetWindowPos(m_hWnd, nullptr, pageRect_.left, pageRect_.top,
                       pageRect_.right - pageRect_.left, pageRect_.bottom - pageRect_.top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        Relayout(); // back at the page's scale, which may have changed meanwhile
    }
    // Freed later: from inside the window's own WM_DESTROY it must outlive that message, and a
    // hidden one goes with the next full screen or the player window.
    retiredFullScreen_ = std::move(window);
    pageParent_ = nullptr;
    QueueEvent(PlayerEvent::FullScreenChanged, 0);
}
