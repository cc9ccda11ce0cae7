// The picture view's off-screen surface: a memory DC with a bitmap of the display size, and the
// lock that keeps the animation thread's drawing and the window's paint from meeting. Shared by
// the view and its animation thread, so an animation thread that ends late still draws into a
// surface that exists.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>

#include "framework/DC.h"
#include "framework/GdiObject.h"

class PictureSurface {
public:
    // A surface compatible with windowDc, filled with the system menu colour. Null on failure.
    // Whatever is stretched into it is stretched with COLORONCOLOR, never the DC's default
    // (which ANDs the rows and columns it drops and so darkens a shrunk picture).
    static std::shared_ptr<PictureSurface> Create(HDC windowDc, int width, int height);

    PictureSurface(const PictureSurface&) = delete;
    PictureSurface& operator=(const PictureSurface&) = delete;
    ~PictureSurface();

    HDC Dc() const { return dc_.GetSafeHdc(); }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // Fills the whole surface with the system menu colour, as a new one is.
    void Fill();
    // Shows a bitmap of the surface's size from now on by selecting it in place of the one held,
    // which is deleted, or handed to the caller in *previous where that is given: no copy. True
    // when the surface owns the bitmap now; on false the caller keeps it. Hold the lock.
    bool TakeBitmap(HBITMAP bitmap, HBITMAP* previous = nullptr);

    // Held while the surface is drawn into or copied.
    class Lock {
    public:
        explicit Lock(PictureSurface& surface) : section_(surface.lock_) {
            ::EnterCriticalSection(&section_);
        }
        ~Lock() { ::LeaveCriticalSection(&section_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        CRITICAL_SECTION& section_;
    };

private:
    PictureSurface() { ::InitializeCriticalSection(&lock_); }

    CBitmap bitmap_; // declared first: deleted after the DC has let go of it
    CDC dc_;
    std::optional<ScopedSelect> select_;
    int width_ = 0;
    int height_ = 0;
    CRITICAL_SECTION lock_;
};
