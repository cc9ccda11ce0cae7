/*
 * Draws an OLE picture stretched over a target rectangle, taking as source the full extent that
 * the picture itself reports.
 */
#include "framework/Picture.h"

namespace framework {

HRESULT RenderWholePicture(IPicture* picture, HDC dc, int x, int y, int width, int height) {
    OLE_XSIZE_HIMETRIC pictureWidth = 0;
    OLE_YSIZE_HIMETRIC pictureHeight = 0;
    picture->get_Width(&pictureWidth);
    picture->get_Height(&pictureHeight);
    return picture->Render(dc, x, y, width, height, 0, pictureHeight, pictureWidth, -pictureHeight,
                           nullptr);
}

} // namespace framework
