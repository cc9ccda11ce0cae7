#include "widgets/MemDC.h"

#include <cstdlib>

CMemDC::CMemDC(CDC* target, const RECT* rect, bool copyBackground)
    : m_target(target), m_offScreen(!target->IsPrinting()) {
    if (rect) {
        m_rect = *rect;
    } else {
        ::GetClipBox(target->m_hDC, &m_rect);
    }
    const int width = m_rect.right - m_rect.left;
    const int height = m_rect.bottom - m_rect.top;

    if (m_offScreen) {
        if (!CreateCompatibleDC(target->m_hDC)) {
            return; // no surface: this paint is lost, and destruction copies nothing
        }
        POINT corners[2] = {{m_rect.left, m_rect.top}, {m_rect.right, m_rect.bottom}};
        ::LPtoDP(target->m_hAttribDC, corners, 2);
        const int deviceWidth = std::abs(corners[1].x - corners[0].x);
        const int deviceHeight = std::abs(corners[1].y - corners[0].y);
        if (!m_bitmap.CreateCompatibleBitmap(target->m_hDC, deviceWidth, deviceHeight)) {
            DeleteDC();
            return;
        }
        m_displacedBitmap = SelectObject(m_bitmap.GetSafeHandle());

        ::SetMapMode(m_hDC, ::GetMapMode(target->m_hAttribDC));
        SIZE extent;
        ::GetWindowExtEx(target->m_hAttribDC, &extent);
        ::SetWindowExtEx(m_hDC, extent.cx, extent.cy, nullptr);
        ::GetViewportExtEx(target->m_hAttribDC, &extent);
        ::SetViewportExtEx(m_hDC, extent.cx, extent.cy, nullptr);

        ::DPtoLP(target->m_hAttribDC, corners, 2);
        m_rect = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
        ::SetWindowOrgEx(m_hDC, m_rect.left, m_rect.top, nullptr);
    } else {
        m_hDC = target->m_hDC;
        m_hAttribDC = target->m_hAttribDC;
        m_bPrinting = target->m_bPrinting;
    }

    if (copyBackground) {
        ::BitBlt(m_hDC, m_rect.left, m_rect.top, width, height, target->m_hDC, m_rect.left,
                 m_rect.top, SRCCOPY);
    } else {
        ::SetBkMode(m_hDC, TRANSPARENT);
        FillSolidRect(m_rect, ::GetBkColor(target->m_hAttribDC));
    }
}

CMemDC::~CMemDC() {
    if (m_offScreen) {
        if (m_hDC) {
            ::BitBlt(m_target->m_hDC, m_rect.left, m_rect.top, m_rect.right - m_rect.left,
                     m_rect.bottom - m_rect.top, m_hDC, m_rect.left, m_rect.top, SRCCOPY);
            SelectObject(m_displacedBitmap);
        }
    } else {
        // The printer's DC belongs to the caller.
        m_hDC = nullptr;
        m_hAttribDC = nullptr;
    }
    m_bitmap.DeleteObject();
    // CDC's destruction deletes the memory DC.
}
