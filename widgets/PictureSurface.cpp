#include "widgets/PictureSurface.h"

#include <cstdlib>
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
    ::SetStretchBltMode(surface->Dc(), COLORONCOLOR);
    surface->Fill();
    return surface;
}

void PictureSurface::Fill() {
    const RECT all = {0, 0, m_width, m_height};
    ::FillRect(Dc(), &all, reinterpret_cast<HBRUSH>(COLOR_MENU + 1));
}

bool PictureSurface::TakeBitmap(HBITMAP bitmap) {
    BITMAP description = {};
    if (!bitmap || !::GetObjectW(bitmap, sizeof description, &description) ||
        description.bmWidth != m_width || std::abs(description.bmHeight) != m_height) {
        return false;
    }
    const HGDIOBJ previous = ::SelectObject(Dc(), bitmap);
    if (!previous || previous == HGDI_ERROR) {
        return false;
    }
    m_bitmap.Attach(bitmap); // deletes the bitmap shown before, no longer selected
    return true;
}

PictureSurface::~PictureSurface() {
    m_select.reset();
    ::DeleteCriticalSection(&m_lock);
}
