// CMemDC: stands in for a paint DC for one paint. Everything drawn into it goes to an off-screen
// bitmap, and destroying it copies the bitmap to the real DC in one piece, so a control that draws
// in layers never shows the layers. With a printer DC as target it draws straight to the printer.
#pragma once

#include "framework/DC.h"
#include "framework/GdiObject.h"

class CMemDC : public CDC {
public:
    // rect is the area of target to cover, in target's logical units; null means target's clip
    // box. With copyBackground the surface starts with target's pixels; otherwise it is filled
    // with target's background colour and draws text with a transparent background.
    CMemDC(CDC* target, const RECT* rect = nullptr, bool copyBackground = false);
    ~CMemDC() override;

    // The area covered, in target's logical units.
    const RECT& GetRect() const { return rect_; }

private:
    CBitmap bitmap_;
    HGDIOBJ displacedBitmap_ = nullptr;
    CDC* target_;
    RECT rect_ = {};
    bool offScreen_;
};
