/*
 * Builds a memory DC with a bitmap selected into it, and swaps in finished bitmaps of the same
 * size without copying pixels. No function here takes the lock itself.
 */
#include "widgets/PictureSurface.h"

#include <cstdlib>
#include <new>

std::shared_ptr<PictureSurface> PictureSurface::Create(HDC windowDc, int width, int height) {
    std::shared_ptr<PictureSurface> surface(new (std::nothrow) PictureSurface);
    if (!surface) {
        return nullptr;
    }
    if (!surface->dc_.CreateCompatibleDC(windowDc) ||
        !surface->bitmap_.CreateCompatibleBitmap(windowDc, width, height)) {
        return nullptr;
    }
    surface->select_.emplace(surface->Dc(), surface->bitmap_.GetSafeHandle());
    surface->width_ = width;
    surface->height_ = height;
    ::SetStretchBltMode(surface->Dc(), COLORONCOLOR);
    // Needs width_ and height_ set first, since Fill takes its rectangle from them.
    surface->Fill();
    return surface;
}

void PictureSurface::Fill() {
    const RECT all = {0, 0, width_, height_};
    ::FillRect(Dc(), &all, reinterpret_cast<HBRUSH>(COLOR_MENU + 1));
}

bool PictureSurface::TakeBitmap(HBITMAP bitmap, HBITMAP* previous) {
    BITMAP description = {};
    // The height's sign is ignored: a 480-high surface accepts 480 or -480.
    if (!bitmap || !::GetObjectW(bitmap, sizeof description, &description) ||
        description.bmWidth != width_ || std::abs(description.bmHeight) != height_) {
        return false;
    }
    const HGDIOBJ selected = ::SelectObject(Dc(), bitmap);
    if (!selected || selected == HGDI_ERROR) {
        return false;
    }
    // Detached before Attach, which would otherwise delete the bitmap being handed over; *previous
    // stays untouched on every false return.
    if (previous) {
        *previous = static_cast<HBITMAP>(bitmap_.Detach());
    }
    bitmap_.Attach(bitmap); // deletes the bitmap shown before (if still held), no longer selected
    return true;
}

PictureSurface::~PictureSurface() {
    // Deselects the bitmap while the DC still exists.
    select_.reset();
    ::DeleteCriticalSection(&lock_);
}
