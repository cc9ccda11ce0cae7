// CMemDC: stands in for a paint DC for one paint. Everything drawn into it goes to an off-screen
// bitmap, and destroying it copies the bitmap to the real DC in one piece, so a control that draws
// in layers never shows the layers. With a printer DC as target it draws straight to the printer.
#pragma once

#include "framework/DC.h"
#include "framework/GdiObject.h"

// An off-screen bitmap and its DC kept between the paints of one window, so that a window that
// repaints often (the time label, at every second shown) does not make and free them each time:
// under Wine each memory DC and bitmap made for a window's DC costs round trips to the server.
// Remade only when a paint needs more than it has.
class CMemSurface {
public:
    CMemSurface() = default;
    ~CMemSurface(); // frees the bitmap and its DC
    CMemSurface(const CMemSurface&) = delete;
    CMemSurface& operator=(const CMemSurface&) = delete;

    // A DC whose bitmap holds at least width by height pixels, made compatible with target when
    // it must be made; null when it cannot be made.
    HDC Reserve(HDC target, int width, int height);

private:
    void Release();

    CDC dc_;
    CBitmap bitmap_;
    HGDIOBJ displacedBitmap_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

class CMemDC : public CDC {
public:
    // rect is the area of target to cover, in target's logical units; null means target's clip
    // box. With copyBackground the surface starts with target's pixels; otherwise it is filled
    // with target's background colour and draws text with a transparent background. With kept,
    // the off-screen bitmap is kept's rather than one made for this paint alone.
    CMemDC(CDC* target, const RECT* rect = nullptr, bool copyBackground = false,
           CMemSurface* kept = nullptr);
    ~CMemDC() override;

    // The area covered, in target's logical units.
    const RECT& GetRect() const { return rect_; }

private:
    CBitmap bitmap_;
    HGDIOBJ displacedBitmap_ = nullptr;
    CDC* target_;
    RECT rect_ = {};
    bool offScreen_;
    bool borrowed_ = false;
};
