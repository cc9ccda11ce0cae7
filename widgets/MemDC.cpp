#include "widgets/MemDC.h"

#include <cstdlib>

CMemSurface::~CMemSurface() {
    Release();
}

void CMemSurface::Release() {
    // The bitmap out of the DC first: the system does not delete a bitmap still selected into
    // one (Wine defers it, Windows refuses and the bitmap stays for the process's life).
    if (dc_.m_hDC) {
        dc_.SelectObject(displacedBitmap_);
        dc_.DeleteDC();
    }
    bitmap_.DeleteObject();
    width_ = 0;
    height_ = 0;
}

HDC CMemSurface::Reserve(HDC target, int width, int height) {
    if (dc_.m_hDC && width <= width_ && height <= height_) {
        return dc_.m_hDC;
    }
    Release();
    if (!dc_.CreateCompatibleDC(target)) {
        return nullptr;
    }
    if (!bitmap_.CreateCompatibleBitmap(target, width, height)) {
        dc_.DeleteDC();
        return nullptr;
    }
    displacedBitmap_ = dc_.SelectObject(bitmap_.GetSafeHandle());
    width_ = width;
    height_ = height;
    return dc_.m_hDC;
}

CMemDC::CMemDC(CDC* target, const RECT* rect, bool copyBackground, CMemSurface* kept)
    : target_(target), offScreen_(!target->IsPrinting()) {
    if (rect) {
        rect_ = *rect;
    } else {
        ::GetClipBox(target->m_hDC, &rect_);
    }
    const int width = rect_.right - rect_.left;
    const int height = rect_.bottom - rect_.top;

    if (offScreen_) {
        POINT corners[2] = {{rect_.left, rect_.top}, {rect_.right, rect_.bottom}};
        ::LPtoDP(target->m_hAttribDC, corners, 2);
        const int deviceWidth = std::abs(corners[1].x - corners[0].x);
        const int deviceHeight = std::abs(corners[1].y - corners[0].y);
        if (kept) {
            m_hDC = kept->Reserve(target->m_hDC, deviceWidth, deviceHeight);
            m_hAttribDC = m_hDC;
            borrowed_ = true;
            if (!m_hDC) {
                return; // no surface: this paint is lost, and destruction copies nothing
            }
            // The kept DC carries the last paint's state; the mapping is set below, and its
            // background mode starts as a new DC's.
            ::SetBkMode(m_hDC, OPAQUE);
        } else {
            if (!CreateCompatibleDC(target->m_hDC)) {
                return; // no surface: this paint is lost, and destruction copies nothing
            }
            if (!bitmap_.CreateCompatibleBitmap(target->m_hDC, deviceWidth, deviceHeight)) {
                DeleteDC();
                return;
            }
            displacedBitmap_ = SelectObject(bitmap_.GetSafeHandle());
        }

        ::SetMapMode(m_hDC, ::GetMapMode(target->m_hAttribDC));
        SIZE extent;
        ::GetWindowExtEx(target->m_hAttribDC, &extent);
        ::SetWindowExtEx(m_hDC, extent.cx, extent.cy, nullptr);
        ::GetViewportExtEx(target->m_hAttribDC, &extent);
        ::SetViewportExtEx(m_hDC, extent.cx, extent.cy, nullptr);

        ::DPtoLP(target->m_hAttribDC, corners, 2);
        rect_ = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
        ::SetWindowOrgEx(m_hDC, rect_.left, rect_.top, nullptr);
    } else {
        m_hDC = target->m_hDC;
        m_hAttribDC = target->m_hAttribDC;
        m_bPrinting = target->m_bPrinting;
    }

    if (copyBackground) {
        ::BitBlt(m_hDC, rect_.left, rect_.top, width, height, target->m_hDC, rect_.left, rect_.top,
                 SRCCOPY);
    } else {
        ::SetBkMode(m_hDC, TRANSPARENT);
        FillSolidRect(rect_, ::GetBkColor(target->m_hAttribDC));
    }
}

CMemDC::~CMemDC() {
    if (offScreen_) {
        if (m_hDC) {
            ::BitBlt(target_->m_hDC, rect_.left, rect_.top, rect_.right - rect_.left,
                     rect_.bottom - rect_.top, m_hDC, rect_.left, rect_.top, SRCCOPY);
            if (borrowed_) {
                m_hDC = nullptr; // the kept surface's
                m_hAttribDC = nullptr;
            } else {
                SelectObject(displacedBitmap_);
            }
        }
    } else {
        // The printer's DC belongs to the caller.
        m_hDC = nullptr;
        m_hAttribDC = nullptr;
    }
    bitmap_.DeleteObject();
    // CDC's destruction deletes the memory DC.
}
