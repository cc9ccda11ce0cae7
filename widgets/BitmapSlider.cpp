#include "widgets/BitmapSlider.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "framework/DC.h"
#include "res/widgets_res.h"
#include "widgets/MemDC.h"

BEGIN_MESSAGE_TABLE(CBitmapSlider, CStatic)
    ON_MESSAGE(WM_ERASEBKGND, OnEraseBkgnd)
    ON_MESSAGE(WM_PAINT, OnPaint)
    ON_MESSAGE(WM_LBUTTONDOWN, OnLButtonDown)
    ON_MESSAGE(WM_MOUSEMOVE, OnMouseMove)
    ON_MESSAGE(WM_LBUTTONUP, OnLButtonUp)
    ON_MESSAGE(WM_CAPTURECHANGED, OnCaptureChanged)
    ON_MESSAGE(WM_GETDLGCODE, OnGetDlgCode)
    ON_MESSAGE(WM_KEYDOWN, OnKeyDown)
    ON_MESSAGE(WM_KILLFOCUS, OnKillFocus)
    ON_MESSAGE(WM_SETFOCUS, OnSetFocus)
    ON_MESSAGE(WM_DESTROY, OnDestroy)
END_MESSAGE_TABLE()

CBitmapSlider::~CBitmapSlider() {
    DestroyWindow();
    m_channel.DeleteObject();
    m_thumb.DeleteObject();
}

void CBitmapSlider::ReadClientRect() {
    GetClientRect(&m_clientRect);
    m_clientWidth = m_clientRect.right - m_clientRect.left;
    m_clientHeight = m_clientRect.bottom - m_clientRect.top;
}

void CBitmapSlider::LoadChannelBitmap() {
    m_channelLoaded = false;
    m_channel.DeleteObject();
    if (!m_channel.LoadBitmap(IDB_SLIDER_CHANNEL)) {
        return;
    }
    BITMAP size = {};
    m_channel.GetBitmap(&size);
    m_channelWidth = size.bmWidth;
    m_channelHeight = size.bmHeight;
    ReadClientRect();
    m_channelLoaded = true;
}

void CBitmapSlider::LoadThumbBitmap() {
    m_thumbLoaded = false;
    m_thumb.DeleteObject();
    if (!m_thumb.LoadBitmap(IDB_SLIDER_THUMB)) {
        return;
    }
    BITMAP size = {};
    m_thumb.GetBitmap(&size);
    m_thumbWidth = size.bmWidth;
    m_thumbHeight = size.bmHeight;
    if (!m_channelLoaded) {
        ReadClientRect();
    }
    m_thumbTop = (m_clientHeight - m_thumbHeight) / 2;
    m_thumbLoaded = true;
}

void CBitmapSlider::SetBounds(int32_t minimum, int32_t maximum) {
    m_minimum = minimum;
    m_maximum = maximum;
}

int32_t CBitmapSlider::Limit(int64_t position) const {
    if (position > m_maximum) {
        position = m_maximum;
    }
    if (position < m_minimum) {
        position = m_minimum;
    }
    return static_cast<int32_t>(position);
}

void CBitmapSlider::SetPosition(int32_t position) {
    m_position = Limit(position);
    Invalidate();
}

int32_t CBitmapSlider::Travel() const {
    return std::max(0, m_clientWidth - m_thumbWidth);
}

int32_t CBitmapSlider::ThumbCentre(int32_t position) const {
    const int32_t half = m_thumbWidth / 2;
    const double range = static_cast<double>(m_maximum) - m_minimum;
    // An empty range (a page may leave the frame count at 0) or no room to travel keeps the
    // thumb at the left end.
    if (range == 0 || Travel() == 0) {
        return half;
    }
    const double ratio = (static_cast<double>(position) - m_minimum) / range;
    // A position left outside the range by SetBounds may lie far off; keep the pixel countable.
    const double offset = std::clamp(std::trunc(ratio * Travel()), -1.0e6, 1.0e6);
    return static_cast<int32_t>(offset) + half;
}

int32_t CBitmapSlider::PositionAtCentre(int32_t x) const {
    const int32_t half = m_thumbWidth / 2;
    if (Travel() == 0) {
        return Limit(m_minimum);
    }
    const double value = std::trunc(m_minimum + (static_cast<double>(x) - half) / Travel() *
                                                    (static_cast<double>(m_maximum) - m_minimum));
    // Limited in double precision, so that a value outside 32 bits is never converted.
    if (value > m_maximum) {
        return Limit(m_maximum);
    }
    if (value < m_minimum) {
        return m_minimum;
    }
    return static_cast<int32_t>(value);
}

void CBitmapSlider::Notify(UINT message) {
    ::PostMessageW(GetParent(), message, static_cast<WPARAM>(GetDlgCtrlID()),
                   static_cast<LPARAM>(m_position));
}

LRESULT CBitmapSlider::OnEraseBkgnd(WPARAM, LPARAM) {
    return TRUE;
}

LRESULT CBitmapSlider::OnPaint(WPARAM, LPARAM) {
    CPaintDC dc(m_hWnd);
    RECT client;
    GetClientRect(&client);
    CMemDC surface(&dc, &client, false);
    CDC bitmaps;
    if (bitmaps.CreateCompatibleDC(surface.m_hDC)) {
        if (m_channelLoaded) {
            ScopedSelect select(bitmaps.m_hDC, m_channel.GetSafeHandle());
            surface.StretchBlt(0, 0, m_clientWidth, m_clientHeight, bitmaps.m_hDC, 0, 0,
                               m_channelWidth, m_channelHeight, SRCCOPY);
        }
        if (m_thumbLoaded) {
            ScopedSelect select(bitmaps.m_hDC, m_thumb.GetSafeHandle());
            surface.BitBlt(GetThumbLeft(), m_thumbTop, m_thumbWidth, m_thumbHeight, bitmaps.m_hDC,
                           0, 0, SRCCOPY);
        }
    }
    if (m_focusRect && m_hasFocus) {
        ::DrawFocusRect(surface.m_hDC, &client);
    }
    return 0;
}

void CBitmapSlider::DragTo(int32_t x) {
    const int32_t half = m_thumbWidth / 2;
    int32_t v = x - m_dragOffset;
    if (v < half) {
        v = half;
    }
    if (v > m_clientWidth - half) {
        v = m_clientWidth - half;
    }
    if (v != ThumbCentre(m_position)) {
        m_position = Limit(PositionAtCentre(v));
        Invalidate();
        Notify(WM_SLIDER_MOVING);
    }
}

LRESULT CBitmapSlider::OnLButtonDown(WPARAM, LPARAM lParam) {
    const int32_t x = static_cast<short>(LOWORD(lParam));
    ::SetCapture(m_hWnd);
    ::SetFocus(m_hWnd);
    m_dragging = true;
    const int32_t centre = ThumbCentre(m_position);
    if (std::abs(x - centre) > m_thumbWidth / 2) {
        m_dragOffset = 0; // outside the thumb: its centre jumps to the pointer
    } else {
        m_dragOffset = x - centre; // on the thumb: it keeps its grip
    }
    DragTo(x);
    Invalidate();
    return Default();
}

LRESULT CBitmapSlider::OnMouseMove(WPARAM wParam, LPARAM lParam) {
    if (!m_dragging) {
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
    m_dragging = false; // before the release of the capture, so that its notice ends no drag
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
    if (!m_dragging) {
        return;
    }
    m_dragging = false;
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

LRESULT CBitmapSlider::OnKeyDown(WPARAM wParam, LPARAM) {
    const int64_t position = m_position;
    int64_t next = position;
    bool handled = true;
    switch (wParam) {
    case VK_PRIOR:
        next = position - m_pageSize;
        break;
    case VK_NEXT:
        next = position + m_pageSize;
        break;
    case VK_END:
        next = m_maximum;
        break;
    case VK_HOME:
        next = m_minimum;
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
    if (handled) {
        SetPosition(Limit(next));
        Notify(WM_SLIDER_MOVED);
    }
    return Default();
}

LRESULT CBitmapSlider::OnKillFocus(WPARAM, LPARAM) {
    LRESULT result = Default();
    m_hasFocus = false;
    Invalidate();
    return result;
}

LRESULT CBitmapSlider::OnSetFocus(WPARAM, LPARAM) {
    LRESULT result = Default();
    m_hasFocus = true;
    Invalidate();
    return result;
}

LRESULT CBitmapSlider::OnDestroy(WPARAM, LPARAM) {
    LRESULT result = Default();
    m_channel.DeleteObject();
    m_thumb.DeleteObject();
    m_channelLoaded = false;
    m_thumbLoaded = false;
    return result;
}
