#include "widgets/PictureSurface.h"

#include <new>

std::shared_ptr<PictureSurface> PictureSurface::Create(HDC windowDc, int width, int height) {
    std::shared_ptr<PictureSurface> surface(new (std::nothrow) PictureSurface);
    if (!surface) {
        return nullptr;
    }
    surface->m_dc = ::CreateCompatibleDC(windowDc);
    if (!surface->m_dc) {
        return nullptr;
    }
    surface->m_bitmap = ::CreateCompatibleBitmap(windowDc, width, height);
    if (!surface->m_bitmap) {
        return nullptr;
    }
    surface->m_displaced = ::SelectObject(surface->m_dc, surface->m_bitmap);
    surface->m_width = width;
    surface->m_height = height;
    const RECT all = {0, 0, width, height};
    ::FillRect(surface->m_dc, &all, reinterpret_cast<HBRUSH>(COLOR_MENU + 1));
    return surface;
}

PictureSurface::~PictureSurface() {
    if (m_dc && m_displaced) {
        ::SelectObject(m_dc, m_displaced);
    }
    if (m_dc) {
        ::DeleteDC(m_dc);
    }
    if (m_bitmap) {
        ::DeleteObject(m_bitmap);
    }
    ::DeleteCriticalSection(&m_lock);
}
