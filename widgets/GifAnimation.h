// The frames of an animated GIF and the thread that plays them in a loop into the picture view's
// surface, honouring each frame's delay and disposal method.
//
// A frame is kept as the small stand-alone GIF the splitter cut, and the thread decodes it when
// its turn comes, draws it and lets the decoded picture go again: the window's thread decodes
// nothing, and an animation holds one decoded frame (one bitmap) at a time, however many frames
// it has.
//
// Everything the thread touches is held by the GifAnimation, which the view and the thread share:
// the view never waits for the thread. A thread that is still busy when the view moves on finds
// its frames and its surface alive, and its own stop request set for good, and frees them as it
// ends; the view's next animation waits for it (on its own thread) before it decodes anything, so
// one view never has two frames decoding at once. Across views, the threads take turns: one
// frame in the process is decoded and drawn at a time (a large frame holds the platform's GDI
// lock while it decodes, and the window's thread would wait for each in turn).
#pragma once

#include <windows.h>

#include <ocidl.h>
#include <olectl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "framework/DC.h"
#include "framework/GdiObject.h"
#include "framework/Owners.h"
#include "widgets/PictureSurface.h"

// What one view spends on an animation: at most this many frames, and a frame is kept only when
// what the decoder commits for it fits in the budget: its 32-bit bitmap, its own raster and its
// working copy, about 7 bytes a pixel as measured under Wine.
constexpr size_t kMaxAnimationFrames = 1000;
constexpr uint64_t kAnimationBitmapBudget = uint64_t{64} << 20;
constexpr uint64_t kDecodedBytesPerPixel = 8;

struct GifFrame {
    framework::ComPtr<IPicture> picture; // a decoded frame, or
    int32_t width = 0;                   // the display size when the frame was loaded
    int32_t height = 0;
    int32_t left = 0;
    int32_t top = 0;
    bool hasDelay = false;
    uint32_t delay = 0; // hundredths of a second
    uint32_t disposal = 0;
    void* cut = nullptr;    // else the frame as a stand-alone GIF, decoded when it is shown; freed
    uint32_t cutLength = 0; // with the list
};

// The frames; releases their pictures and frees their cut GIFs when the last holder lets go.
class GifFrameList {
public:
    GifFrameList() = default;
    GifFrameList(const GifFrameList&) = delete;
    GifFrameList& operator=(const GifFrameList&) = delete;
    ~GifFrameList();

    std::vector<GifFrame> frames;
};

class GifAnimation : public std::enable_shared_from_this<GifAnimation> {
public:
    // Starts playing frames into surface, invalidating view after each frame drawn; the thread
    // first waits for the thread of `after` (the view's previous animation) to end. Null when
    // the wake event or the thread cannot be made.
    static std::shared_ptr<GifAnimation> Start(std::shared_ptr<const GifFrameList> frames,
                                               std::shared_ptr<PictureSurface> surface, HWND view,
                                               COLORREF background,
                                               std::shared_ptr<GifAnimation> after = nullptr);
    ~GifAnimation();
    GifAnimation(const GifAnimation&) = delete;
    GifAnimation& operator=(const GifAnimation&) = delete;
    // Asks the thread to end and wakes it from its wait between frames.
    void RequestStop();
    // Waits at most timeoutMs for the thread to end; false when it did not. A thread that ends
    // later frees its share of the animation by itself.
    bool Join(DWORD timeoutMs);
    // Asks the thread to end without waiting, and names the animation whose thread a next one
    // must wait for: this one while its thread may still be drawing, the one it was waiting for
    // when it never began, or none when nothing runs any more.
    std::shared_ptr<GifAnimation> Stop();
    // The thread has ended (or never started).
    bool Ended() const;

private:
    GifAnimation(std::shared_ptr<const GifFrameList> frames,
                 std::shared_ptr<PictureSurface> surface, HWND view, COLORREF background);

    struct SavedArea;
    enum State { kWaiting, kPlaying, kAbandoned };

    // Waits for the previous animation's thread; false when this one is to end instead.
    bool WaitForPrevious();
    void Run();
    void Play();
    // Draws a frame into the surface: its picture, or its cut GIF decoded for the drawing, at
    // its own position, or at the surface's origin. False when it does not decode.
    bool Draw(const GifFrame& frame, bool atOrigin = false);
    // Fills a rectangle of the surface with the background colour.
    void Clear(const RECT& rect);
    void SaveArea(const GifFrame& frame);
    void Dispose(const GifFrame& frame);

    std::shared_ptr<const GifFrameList> frames_;
    std::shared_ptr<PictureSurface> surface_;
    HWND view_;
    COLORREF background_;
    size_t current_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> state_{kWaiting};
    std::mutex previousLock_;
    std::shared_ptr<GifAnimation> previous_; // until this thread begins to draw
    framework::UniqueHandle wake_;
    framework::UniqueHandle thread_;
    // The area under a frame with disposal 3, while that frame is shown.
    std::unique_ptr<SavedArea> saved_;
    // The thread's own copy of the surface, drawn into without the surface's lock: a large frame
    // takes long to scale, and the window's paint must not wait for it.
    std::unique_ptr<SavedArea> scratch_;
};
