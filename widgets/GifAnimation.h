// The frames of an animated GIF and the thread that plays them in a loop into the picture view's
// surface, honouring each frame's delay and disposal method.
//
// Everything the thread touches is held by the GifAnimation, which the view and the thread share:
// when the view stops waiting for a thread that ends late, the thread still finds its frames and
// its surface alive, and its own stop request set for good, and frees them as it ends.
#pragma once

#include <windows.h>

#include <ocidl.h>
#include <olectl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "framework/DC.h"
#include "framework/GdiObject.h"
#include "framework/Owners.h"
#include "widgets/PictureSurface.h"

struct GifFrame {
    IPicture* picture = nullptr; // one reference, released with the frame list
    int32_t width = 0;           // the display size when the frame was loaded
    int32_t height = 0;
    int32_t left = 0;
    int32_t top = 0;
    bool hasDelay = false;
    uint32_t delay = 0; // hundredths of a second
    uint32_t disposal = 0;
};

// The decoded frames; releases their pictures when the last holder lets go.
class GifFrameList {
public:
    GifFrameList() = default;
    GifFrameList(const GifFrameList&) = delete;
    GifFrameList& operator=(const GifFrameList&) = delete;
    ~GifFrameList();

    std::vector<GifFrame> frames;
};

class GifAnimation {
public:
    // Starts playing frames into surface, invalidating view after each frame drawn. Null when
    // the wake event or the thread cannot be made.
    static std::shared_ptr<GifAnimation> Start(std::shared_ptr<const GifFrameList> frames,
                                               std::shared_ptr<PictureSurface> surface, HWND view,
                                               COLORREF background);
    ~GifAnimation();
    GifAnimation(const GifAnimation&) = delete;
    GifAnimation& operator=(const GifAnimation&) = delete;
    // Asks the thread to end and wakes it from its wait between frames.
    void RequestStop();
    // Waits at most timeoutMs for the thread to end; false when it did not. Closes the handle
    // either way: a thread that ends later frees its share of the animation by itself.
    bool Join(DWORD timeoutMs);

private:
    GifAnimation(std::shared_ptr<const GifFrameList> frames,
                 std::shared_ptr<PictureSurface> surface, HWND view, COLORREF background);

    struct SavedArea;

    void Run();
    // Fills a rectangle of the surface with the background colour.
    void Clear(const RECT& rect);
    void SaveArea(const GifFrame& frame);
    void Dispose(const GifFrame& frame);

    std::shared_ptr<const GifFrameList> m_frames;
    std::shared_ptr<PictureSurface> m_surface;
    HWND m_view;
    COLORREF m_background;
    size_t m_current = 0;
    std::atomic<bool> m_stop{false};
    framework::UniqueHandle m_wake;
    framework::UniqueHandle m_thread;
    // The area under a frame with disposal 3, while that frame is shown.
    std::unique_ptr<SavedArea> m_saved;
};
