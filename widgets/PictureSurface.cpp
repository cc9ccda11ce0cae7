#include "widgets/PictureSurface.h"

#include <new>

std::shared_ptr<PictureSurface> PictureSurface::Create(HDC windowDc, int width, int height) {
    std::shared_ptr<PictureSurface> surface(new (std::nothrow) PictureSurface);
    if (!surface) {
        return nullptr;
    }
    if (!surface->m_dc.CreateCompatibleDC(windowDc) ||
        !surface->m_bitmap.CreateCompatibleBitmap(windowDc, width, height)) {
        return nullptr;
    }
    surface->m_select.emplace(surface->Dc(), surface->m_bitmap.GetSafeHandle());
    surface->m_width = width;
    surface->m_height = height;
    const RECT all = {0, 0, width, height};
    ::FillRect(surface->Dc(), &all, reinterpret_cast<HBRUSH>(COLOR_MENU + 1));
    return surface;
}

PictureSurface::~PictureSurface() {
    m_select.reset();
    ::DeleteCriticalSection(&m_lock);
}
