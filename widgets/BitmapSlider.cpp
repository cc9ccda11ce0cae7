#include "widgets/BitmapSlider.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "framework/DC.h"
#include "res/widgets_res.h"

namespace {

// The timer that announces a value change held back by the pace.
constexpr UINT_PTR kAnnounceTimer = 1;

} // namespace

BEGIN_MESSAGE_TABLE(CBitmapSlider, CStatic)
    ON_MESSAGE(WM_ERASEBKGND, OnEraseBkgnd)
    ON_MESSAGE(WM_PAINT, OnPaint)
    ON_MESSAGE(WM_LBUTTONDOWN, OnLButtonDown)
    ON_MESSAGE(WM_MOUSEMOVE, OnMouseMove)
    ON_MESSAGE(WM_LBUTTONUP, OnLButtonUp)
    ON_MESSAGE(WM_CAPTURECHANGED, OnCaptureChanged)
    ON_MESSAGE(WM_GETDLGCODE, OnGetDlgCode)
    ON_MESSAGE(WM_KEYDOWN, OnKeyDown)
    ON_MESSAGE(WM_SYSKEYDOWN, OnSysKeyDown)
    ON_MESSAGE(WM_KILLFOCUS, OnKillFocus)
    ON_MESSAGE(WM_SETFOCUS, OnSetFocus)
    ON_MESSAGE(WM_DESTROY, OnDestroy)
    ON_MESSAGE(WM_SIZE, OnSize)
    ON_MESSAGE(WM_TIMER, OnTimer)
END_MESSAGE_TABLE()

CBitmapSlider::~CBitmapSlider() {
    DestroyWindow();
    channelSelect_.reset();
    thumbSelect_.reset();
    channel_.DeleteObject();
    thumb_.DeleteObject();
}

void CBitmapSlider::ReadClientRect() {
    GetClientRect(&clientRect_);
    clientWidth_ = clientRect_.right - clientRect_.left;
    clientHeight_ = clientRect_.bottom - clientRect_.top;
}

void CBitmapSlider::LoadChannelBitmap() {
    channelLoaded_ = false;
    channelSelect_.reset();
    channel_.DeleteObject();
    if (!channel_.LoadBitmap(IDB_SLIDER_CHANNEL)) {
        return;
    }
    BITMAP size = {};
    channel_.GetBitmap(&size);
    channelWidth_ = size.bmWidth;
    channelHeight_ = size.bmHeight;
    ReadClientRect();
    channelLoaded_ = true;
}

void CBitmapSlider::LoadThumbBitmap() {
    thumbLoaded_ = false;
    thumbSelect_.reset();
    thumb_.DeleteObject();
    if (!thumb_.LoadBitmap(IDB_SLIDER_THUMB)) {
        return;
    }
    BITMAP size = {};
    thumb_.GetBitmap(&size);
    thumbBitmapWidth_ = size.bmWidth;
    thumbBitmapHeight_ = size.bmHeight;
    if (!channelLoaded_) {
        ReadClientRect();
    }
    ReadThumbSize();
    thumbLoaded_ = true;
}

void CBitmapSlider::ReadThumbSize() {
    thumbWidth_ = ::MulDiv(thumbBitmapWidth_, dpi_, 96);
    thumbHeight_ = ::MulDiv(thumbBitmapHeight_, dpi_, 96);
    thumbTop_ = (clientHeight_ - thumbHeight_) / 2;
}

void CBitmapSlider::SetDpi(int32_t dpi) {
    dpi_ = dpi > 0 ? dpi : 96;
    ReadClientRect(); // the window may have been moved to its scaled place
    ReadThumbSize();
    Invalidate();
}

void CBitmapSlider::TakeFocusFromMouse() {
    focusByMouse_ = true; // a click gives the focus without the keyboard's cue
    ::SetFocus(m_hWnd);
    focusByMouse_ = false;
}

void CBitmapSlider::UseSystemColours(bool on) {
    systemColours_ = on;
    Invalidate();
}

void CBitmapSlider::SetBounds(int32_t minimum, int32_t maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
}

int32_t CBitmapSlider::Limit(int64_t position) const {
    if (position > maximum_) {
        position = maximum_;
    }
    if (position < minimum_) {
        position = minimum_;
    }
    return static_cast<int32_t>(position);
}

void CBitmapSlider::SetPosition(int32_t position) {
    if (dragging_) {
        return; // the user holds the thumb: a frame shown meanwhile does not take it away
    }
    const int32_t before = position_;
    position_ = Limit(position);
    // Drawn straight away rather than through a paint message, and only when the thumb moves:
    // the position follows every frame shown. A hidden slider is painted whole when shown.
    if (GetThumbLeft() != drawnThumbLeft_ && m_hWnd && ::IsWindowVisible(m_hWnd)) {
        CClientDC dc(m_hWnd);
        if (dc.m_hDC) {
            Draw(dc.m_hDC);
        }
    }
    if (position_ != before) {
        AnnounceValue(false);
    }
}

void CBitmapSlider::AnnounceValue(bool byUser) {
    if (!m_hWnd) {
        return;
    }
    const uint64_t now = ::GetTickCount64();
    bool tell = true;
    if (byUser) {
        announcePace_.UserChanged(now);
    } else {
        tell = announcePace_.Changed(now);
    }
    if (tell) {
        ::NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, m_hWnd, OBJID_CLIENT, CHILDID_SELF);
    }
    // One timer for the change that waits, set once: while playing, frames come ten times as
    // often as the announcements.
    if (!announceTimer_) {
        if (const uint64_t delay = announcePace_.PendingDelay(now)) {
            announceTimer_ =
                ::SetTimer(m_hWnd, kAnnounceTimer, static_cast<UINT>(delay), nullptr) != 0;
        }
    }
}

LRESULT CBitmapSlider::OnTimer(WPARAM wParam, LPARAM) {
    if (wParam != kAnnounceTimer) {
        return Default();
    }
    ::KillTimer(m_hWnd, kAnnounceTimer);
    announceTimer_ = false;
    const uint64_t now = ::GetTickCount64();
    if (announcePace_.Due(now)) {
        ::NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, m_hWnd, OBJID_CLIENT, CHILDID_SELF);
    } else if (const uint64_t delay = announcePace_.PendingDelay(now)) {
        announceTimer_ = ::SetTimer(m_hWnd, kAnnounceTimer, static_cast<UINT>(delay), nullptr) != 0;
    }
    return 0;
}

int32_t CBitmapSlider::Travel() const {
    return std::max(0, clientWidth_ - thumbWidth_);
}

int32_t CBitmapSlider::ThumbCentre(int32_t position) const {
    const int32_t half = thumbWidth_ / 2;
    const double range = static_cast<double>(maximum_) - minimum_;
    // An empty range (a page may leave the frame count at 0) or no room to travel keeps the
    // thumb at the left end.
    if (range == 0 || Travel() == 0) {
        return half;
    }
    const double ratio = (static_cast<double>(position) - minimum_) / range;
    // A position left outside the range by SetBounds may lie far off; keep the pixel countable.
    const double offset = std::clamp(std::trunc(ratio * Travel()), -1.0e6, 1.0e6);
    return static_cast<int32_t>(offset) + half;
}

int32_t CBitmapSlider::PositionAtCentre(int32_t x) const {
    const int32_t half = thumbWidth_ / 2;
    if (Travel() == 0) {
        return Limit(minimum_);
    }
    const double value = std::trunc(minimum_ + (static_cast<double>(x) - half) / Travel() *
                                                   (static_cast<double>(maximum_) - minimum_));
    // Limited in double precision, so that a value outside 32 bits is never converted.
    if (value > maximum_) {
        return Limit(maximum_);
    }
    if (value < minimum_) {
        return minimum_;
    }
    return static_cast<int32_t>(value);
}

void CBitmapSlider::Notify(UINT message) {
    ::PostMessageW(GetParent(), message, static_cast<WPARAM>(GetDlgCtrlID()),
                   static_cast<LPARAM>(position_));
}

LRESULT CBitmapSlider::OnEraseBkgnd(WPARAM, LPARAM) {
    return TRUE;
}

LRESULT CBitmapSlider::OnPaint(WPARAM, LPARAM) {
    CPaintDC dc(m_hWnd);
    Draw(dc.m_hDC);
    return 0;
}

bool CBitmapSlider::PrepareCanvas(HDC target, int width, int height) {
    if (canvas_.m_hDC && canvasWidth_ == width && canvasHeight_ == height) {
        return true;
    }
    canvasSelect_.reset();
    canvas_.DeleteDC();
    canvasBitmap_.DeleteObject();
    canvasWidth_ = 0;
    canvasHeight_ = 0;
    if (width <= 0 || height <= 0 || !canvas_.CreateCompatibleDC(target) ||
        !canvasBitmap_.CreateCompatibleBitmap(target, width, height)) {
        canvas_.DeleteDC();
        canvasBitmap_.DeleteObject();
        return false;
    }
    canvasSelect_.emplace(canvas_.m_hDC, canvasBitmap_.GetSafeHandle());
    canvasWidth_ = width;
    canvasHeight_ = height;
    return true;
}

HDC CBitmapSlider::PieceDc(HDC target, CDC& dc, std::optional<ScopedSelect>& select,
                           HBITMAP bitmap) {
    if (!dc.m_hDC && !dc.CreateCompatibleDC(target)) {
        return nullptr;
    }
    if (!select) {
        select.emplace(dc.m_hDC, bitmap);
        if (!select->Selected()) {
            select.reset();
            return nullptr;
        }
    }
    return dc.m_hDC;
}

void CBitmapSlider::Draw(HDC target) {
    RECT client;
    GetClientRect(&client);
    if (!target || !PrepareCanvas(target, client.right, client.bottom)) {
        return;
    }
    if (systemColours_) {
        DrawSystemColours(canvas_.m_hDC, client);
    } else {
        canvas_.FillSolidRect(client, ::GetBkColor(target));
        HDC channel = channelLoaded_ ? PieceDc(target, channelDc_, channelSelect_,
                                               static_cast<HBITMAP>(channel_.GetSafeHandle()))
                                     : nullptr;
        if (channel) {
            canvas_.StretchBlt(0, 0, clientWidth_, clientHeight_, channel, 0, 0, channelWidth_,
                               channelHeight_, SRCCOPY);
        }
        HDC thumb = thumbLoaded_ ? PieceDc(target, thumbDc_, thumbSelect_,
                                           static_cast<HBITMAP>(thumb_.GetSafeHandle()))
                                 : nullptr;
        if (thumb) {
            if (thumbWidth_ == thumbBitmapWidth_ && thumbHeight_ == thumbBitmapHeight_) {
                canvas_.BitBlt(GetThumbLeft(), thumbTop_, thumbWidth_, thumbHeight_, thumb, 0, 0,
                               SRCCOPY);
            } else { // a scaled display
                canvas_.StretchBlt(GetThumbLeft(), thumbTop_, thumbWidth_, thumbHeight_, thumb, 0,
                                   0, thumbBitmapWidth_, thumbBitmapHeight_, SRCCOPY);
            }
        }
    }
    if (focusRect_ && hasFocus_ && keyboardCue_) {
        ::DrawFocusRect(canvas_.m_hDC, &client);
    }
    ::BitBlt(target, 0, 0, client.right, client.bottom, canvas_.m_hDC, 0, 0, SRCCOPY);
    drawnThumbLeft_ = GetThumbLeft();
}

void CBitmapSlider::DrawSystemColours(HDC dc, const RECT& client) {
    ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_WINDOW));
    // The channel: a line through the middle, as thick as two pixels of the design.
    const int32_t thickness = std::max(2, ::MulDiv(2, dpi_, 96));
    const int32_t half = thumbWidth_ / 2;
    const RECT line = {half, (clientHeight_ - thickness) / 2, clientWidth_ - half,
                       (clientHeight_ - thickness) / 2 + thickness};
    ::FillRect(dc, &line, ::GetSysColorBrush(COLOR_WINDOWTEXT));
    if (thumbLoaded_) {
        const RECT thumb = {GetThumbLeft(), thumbTop_, GetThumbLeft() + thumbWidth_,
                            thumbTop_ + thumbHeight_};
        ::FillRect(dc, &thumb, ::GetSysColorBrush(COLOR_HIGHLIGHT));
    }
}

void CBitmapSlider::DragTo(int32_t x) {
    const int32_t half = thumbWidth_ / 2;
    int32_t v = x - dragOffset_;
    if (v < half) {
        v = half;
    }
    if (v > clientWidth_ - half) {
        v = clientWidth_ - half;
    }
    if (v != ThumbCentre(position_)) {
        position_ = Limit(PositionAtCentre(v));
        Invalidate();
        AnnounceValue(true);
        Notify(WM_SLIDER_MOVING);
    }
}

LRESULT CBitmapSlider::OnLButtonDown(WPARAM, LPARAM lParam) {
    const int32_t x = static_cast<short>(LOWORD(lParam));
    ::SetCapture(m_hWnd);
    TakeFocusFromMouse();
    dragging_ = true;
    const int32_t centre = ThumbCentre(position_);
    if (std::abs(x - centre) > thumbWidth_ / 2) {
        dragOffset_ = 0; // outside the thumb: its centre jumps to the pointer
    } else {
        dragOffset_ = x - centre; // on the thumb: it keeps its grip
    }
    DragTo(x);
    Invalidate();
    return Default();
}

LRESULT CBitmapSlider::OnMouseMove(WPARAM wParam, LPARAM lParam) {
    if (!dragging_) {
        return 0;
    }
    if (!(wParam & MK_LBUTTON)) {
        // The release went elsewhere: the drag ends here, and a hover moves nothing.
        EndDrag();
        return Default();
    }
    DragTo(static_cast<short>(LOWORD(lParam)));
    return Default();
}

LRESULT CBitmapSlider::OnLButtonUp(WPARAM, LPARAM) {
    dragging_ = false; // before the release of the capture, so that its notice ends no drag
    ::ReleaseCapture();
    Invalidate();
    Notify(WM_SLIDER_MOVED);
    return Default();
}

LRESULT CBitmapSlider::OnCaptureChanged(WPARAM, LPARAM lParam) {
    // Another window took the mouse mid-drag: the drag ends as on a release.
    if (reinterpret_cast<HWND>(lParam) != m_hWnd) {
        EndDrag();
    }
    return Default();
}

void CBitmapSlider::EndDrag() {
    if (!dragging_) {
        return;
    }
    dragging_ = false;
    if (::GetCapture() == m_hWnd) {
        ::ReleaseCapture();
    }
    Invalidate();
    Notify(WM_SLIDER_MOVED);
}

LRESULT CBitmapSlider::OnGetDlgCode(WPARAM, LPARAM) {
    if (::GetKeyState(VK_TAB) < 0) {
        return Default();
    }
    return DLGC_WANTARROWS;
}

LRESULT CBitmapSlider::OnKeyDown(WPARAM wParam, LPARAM lParam) {
    if (::SendMessageW(GetParent(), WM_SLIDER_KEY, wParam, lParam) != 0) {
        return 0;
    }
    const int64_t position = position_;
    int64_t next = position;
    bool handled = true;
    switch (wParam) {
    case VK_PRIOR:
        next = position - pageSize_;
        break;
    case VK_NEXT:
        next = position + pageSize_;
        break;
    case VK_END:
        next = maximum_;
        break;
    case VK_HOME:
        next = minimum_;
        break;
    case VK_LEFT:
    case VK_UP:
        next = position - 1;
        break;
    case VK_RIGHT:
    case VK_DOWN:
        next = position + 1;
        break;
    default:
        handled = false;
        break;
    }
    if (!keyboardCue_) {
        keyboardCue_ = true;
        Invalidate();
    }
    if (handled) {
        position_ = Limit(next);
        Invalidate();
        AnnounceValue(true);
        Notify(WM_SLIDER_MOVED);
    } else if (HWND parent = ::GetParent(m_hWnd)) {
        // The keys a slider has no use for are the player's (F, 0, Esc, Ctrl+C).
        return ::SendMessageW(parent, WM_KEYDOWN, wParam, lParam);
    }
    return Default();
}

LRESULT CBitmapSlider::OnSysKeyDown(WPARAM wParam, LPARAM lParam) {
    // Shift+F10 is the player's too (its menu from the keyboard).
    if (wParam == VK_F10) {
        if (HWND parent = ::GetParent(m_hWnd)) {
            return ::SendMessageW(parent, WM_SYSKEYDOWN, wParam, lParam);
        }
    }
    return Default();
}

LRESULT CBitmapSlider::OnKillFocus(WPARAM, LPARAM) {
    LRESULT result = Default();
    hasFocus_ = false;
    keyboardCue_ = false;
    Invalidate();
    return result;
}

LRESULT CBitmapSlider::OnSetFocus(WPARAM, LPARAM) {
    LRESULT result = Default();
    hasFocus_ = true;
    // Focus that came by Tab or from the container shows where the keyboard is.
    keyboardCue_ = !focusByMouse_;
    Invalidate();
    return result;
}

LRESULT CBitmapSlider::OnSize(WPARAM, LPARAM) {
    // A player laid out again (full screen, a wider label, another scale): the thumb travels
    // the new width, centred in the new height.
    ReadClientRect();
    ReadThumbSize();
    Invalidate();
    return Default();
}

LRESULT CBitmapSlider::OnDestroy(WPARAM, LPARAM) {
    LRESULT result = Default();
    ::KillTimer(m_hWnd, kAnnounceTimer);
    announceTimer_ = false;
    announcePace_.Cancel();
    channelSelect_.reset();
    thumbSelect_.reset();
    channel_.DeleteObject();
    thumb_.DeleteObject();
    channelLoaded_ = false;
    thumbLoaded_ = false;
    canvasSelect_.reset();
    canvas_.DeleteDC();
    channelDc_.DeleteDC();
    thumbDc_.DeleteDC();
    canvasBitmap_.DeleteObject();
    canvasWidth_ = 0;
    canvasHeight_ = 0;
    drawnThumbLeft_ = INT32_MIN;
    return result;
}
