/*
 * Sets and clears the output and attribute handles together as a DC changes hands, and pairs the
 * taking of a window's DC with its return in a destructor.
 */
#include "framework/DC.h"

CDC::~CDC() {
    DeleteDC();
}

bool CDC::Attach(HDC dc) {
    if (!dc || m_hDC) {
        return false;
    }
    m_hDC = dc;
    m_hAttribDC = dc;
    return true;
}

HDC CDC::Detach() {
    HDC dc = m_hDC;
    m_hDC = nullptr;
    m_hAttribDC = nullptr;
    return dc;
}

bool CDC::CreateCompatibleDC(HDC other) {
    return Attach(::CreateCompatibleDC(other));
}

bool CDC::DeleteDC() {
    HDC dc = Detach();
    return dc && ::DeleteDC(dc) != FALSE;
}

void CDC::FillSolidRect(const RECT& rect, COLORREF colour) {
    // Opaque text output of no characters paints the rectangle in the background colour, so no
    // brush is needed.
    COLORREF previous = ::SetBkColor(m_hDC, colour);
    ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
    ::SetBkColor(m_hDC, previous);
}

CPaintDC::CPaintDC(HWND window) : window_(window) {
    HDC dc = ::BeginPaint(window, &m_ps);
    m_hDC = dc;
    m_hAttribDC = dc;
}

CPaintDC::~CPaintDC() {
    // The DC belongs to the paint; EndPaint gives it back, so the base must not delete it.
    Detach();
    ::EndPaint(window_, &m_ps);
}

CClientDC::CClientDC(HWND window) : window_(window) {
    HDC dc = ::GetDC(window);
    m_hDC = dc;
    m_hAttribDC = dc;
}

CClientDC::~CClientDC() {
    // Detaching first leaves the base destructor nothing to delete.
    HDC dc = Detach();
    if (dc) {
        ::ReleaseDC(window_, dc);
    }
}
