// The OLE picture's two oddities, named once: its sizes are in HIMETRIC units (hundredths of a
// millimetre, 2540 to the inch), and IPicture::Render takes its source rectangle in those units
// with the origin at the bottom, so the whole picture is (0, height) with a negative height.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

namespace framework {

constexpr LONG kHimetricPerInch = 2540;

inline LONG PixelsToHimetric(LONG pixels, int dpi) {
    return ::MulDiv(pixels, kHimetricPerInch, dpi);
}
inline LONG HimetricToPixels(LONG himetric, int dpi) {
    return ::MulDiv(himetric, dpi, kHimetricPerInch);
}

// Draws the whole picture stretched to the rectangle (x, y, width, height) of dc.
HRESULT RenderWholePicture(IPicture* picture, HDC dc, int x, int y, int width, int height);

} // namespace framework
