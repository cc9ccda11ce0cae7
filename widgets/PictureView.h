// CPictureEx: the picture area. It decodes one picture at a time from a block of global memory
// with the system's OLE picture decoder, draws it stretched to the display size into an
// off-screen surface, and paints by copying the surface. GIF data is walked by the GIF frame
// splitter and cut into stand-alone GIFs, which a thread of their own decodes: one frame is
// drawn once as a still picture, two or more are played in a loop.
#pragma once

#include <windows.h>

#include <ocidl.h>
#include <olectl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "framework/Owners.h"
#include "framework/Static.h"
#include "imaging/GifFrameSplitter.h"

class GifAnimation;
class GifFrameList;
class PictureSurface;

class CPictureEx : public CStatic {
public:
    CPictureEx();
    ~CPictureEx() override;

    // The size every picture is drawn at, and the size of the window; 0 takes the size of the
    // next picture loaded.
    void SetDisplaySize(int32_t width, int32_t height);
    // Decodes the first size bytes of block (the caller keeps the block). True when a picture or
    // an animation is loaded and the surface is ready; whatever the view held is gone either way.
    bool LoadFromBlock(HGLOBAL block, uint32_t size);
    // Shows a picture already decoded at the display size (a 32-bit DIB section of exactly that
    // size) without decoding or copying it: it becomes the surface's bitmap, and the surface
    // stays from one such frame to the next. True when the view owns the bitmap now and has
    // painted it; on false the caller keeps it (and may load the bytes instead). With `previous`
    // the bitmap shown before is the caller's (null when there was none), to decode into again.
    bool ShowDecodedFrame(HBITMAP bitmap, int32_t width, int32_t height,
                          HBITMAP* previous = nullptr);
    // Loads the module's blank picture (type "JPG", id 237): a black 8 by 7 bitmap.
    bool LoadBlankPicture();
    // Draws a still picture into the surface and invalidates the window: true. With GIF frames
    // loaded it starts their thread instead and returns false.
    bool Present();
    // Stops the animation and releases everything a load produced.
    void ClearPicture();
    // Stops the animation thread without waiting for it.
    void HaltAnimation();
    // A line drawn over the picture's lower right corner, legible over any picture (light on a
    // dark box); empty: none. The surface itself is left as it is.
    void SetOverlayText(const std::wstring& text);
    const std::wstring& GetOverlayText() const { return overlay_; }
    // The display scale (dots per inch of the window) the overlay's smallest and largest font
    // are figured at; 96 by default.
    void SetDpi(int32_t dpi);

    int32_t GetDisplayWidth() const { return displayWidth_; }
    int32_t GetDisplayHeight() const { return displayHeight_; }
    bool IsSurfaceReady() const { return surfaceReady_; }
    bool IsAnimating() const { return animation_ != nullptr; }
    // Frames held for an animation; 0 for a still picture.
    size_t GetFrameCount() const;
    bool HasPicture() const { return static_cast<bool>(picture_); }

protected:
    LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
    LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_TABLE(CPictureEx)

private:
    bool LoadStill(HGLOBAL block, uint32_t size, bool takeSizeFromPicture, bool fill);
    bool LoadFrames();
    // A surface of the size: the one held when nothing else shares it and it is of that size
    // (filled again only when fill is set), else a new one, with the window resized to it.
    bool PrepareSurface(int32_t width, int32_t height, bool fill);
    // Copies the surface to the window now, when it is visible.
    void PaintNow();
    void DrawOverlay(HDC dc);

    int32_t displayWidth_ = 0;
    int32_t displayHeight_ = 0;
    COLORREF backgroundColour_ = RGB(255, 255, 255);
    tolvane::GifWalk walk_;
    bool surfaceReady_ = false;
    std::shared_ptr<PictureSurface> surface_;
    std::shared_ptr<GifAnimation> animation_;
    // A stopped animation whose thread may still be drawing: the next one waits for it.
    std::shared_ptr<GifAnimation> late_;
    framework::ComPtr<IPicture> picture_;
    std::shared_ptr<GifFrameList> frames_;
    std::wstring overlay_;
    int32_t dpi_ = 96;
};
