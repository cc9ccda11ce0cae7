#include "widgets/GifAnimation.h"

#include <new>

#include "framework/ModuleThread.h"
#include "framework/Picture.h"

GifFrameList::~GifFrameList() {
    for (GifFrame& frame : frames) {
        if (frame.picture) {
            frame.picture->Release();
        }
    }
}

GifAnimation::GifAnimation(std::shared_ptr<const GifFrameList> frames,
                           std::shared_ptr<PictureSurface> surface, HWND view, COLORREF background)
    : m_frames(std::move(frames)), m_surface(std::move(surface)), m_view(view),
      m_background(background) {}

// A copy of the area under a frame: the bitmap is selected into its own DC while the copy lives.
struct GifAnimation::SavedArea {
    SavedArea(HDC surfaceDc, int width, int height) {
        if (dc.CreateCompatibleDC(surfaceDc) &&
            bitmap.CreateCompatibleBitmap(surfaceDc, width, height)) {
            select.emplace(dc.GetSafeHdc(), bitmap.GetSafeHandle());
        }
    }
    bool Ok() const { return select && select->Selected(); }

    CBitmap bitmap; // declared first: deleted after the DC has let go of it
    CDC dc;
    std::optional<ScopedSelect> select;
};

GifAnimation::~GifAnimation() = default;

std::shared_ptr<GifAnimation> GifAnimation::Start(std::shared_ptr<const GifFrameList> frames,
                                                  std::shared_ptr<PictureSurface> surface,
                                                  HWND view, COLORREF background) {
    if (!frames || frames->frames.empty() || !surface) {
        return nullptr;
    }
    std::shared_ptr<GifAnimation> animation(
        new (std::nothrow) GifAnimation(std::move(frames), std::move(surface), view, background));
    if (!animation) {
        return nullptr;
    }
    animation->m_wake.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!animation->m_wake) {
        return nullptr;
    }
    // The thread holds its own share; it lets go of it as it ends, which may free the animation,
    // its frames and its surface.
    animation->m_thread = framework::StartModuleThread([share = animation]() mutable {
        share->Run();
        share.reset();
        return 0u;
    });
    if (!animation->m_thread) {
        return nullptr;
    }
    return animation;
}

void GifAnimation::RequestStop() {
    m_stop = true;
    if (m_wake) {
        ::SetEvent(m_wake.get());
    }
}

bool GifAnimation::Join(DWORD timeoutMs) {
    if (!m_thread) {
        return true;
    }
    const bool ended = ::WaitForSingleObject(m_thread.get(), timeoutMs) == WAIT_OBJECT_0;
    m_thread.Reset();
    return ended;
}

void GifAnimation::Clear(const RECT& rect) {
    CBrush brush;
    if (!brush.CreateSolidBrush(m_background)) {
        return;
    }
    PictureSurface::Lock lock(*m_surface);
    ::FillRect(m_surface->Dc(), &rect, brush.GetSafeHandle());
}

void GifAnimation::SaveArea(const GifFrame& frame) {
    m_saved.reset();
    PictureSurface::Lock lock(*m_surface);
    std::unique_ptr<SavedArea> saved(new (std::nothrow)
                                         SavedArea(m_surface->Dc(), frame.width, frame.height));
    if (!saved || !saved->Ok()) {
        return; // nothing saved, nothing restored
    }
    ::BitBlt(saved->dc.GetSafeHdc(), 0, 0, frame.width, frame.height, m_surface->Dc(), frame.left,
             frame.top, SRCCOPY);
    m_saved = std::move(saved);
}

void GifAnimation::Dispose(const GifFrame& frame) {
    if (frame.disposal == 2) {
        Clear({frame.left, frame.top, frame.left + frame.width, frame.top + frame.height});
    } else if (frame.disposal == 3 && m_saved) {
        {
            PictureSurface::Lock lock(*m_surface);
            ::BitBlt(m_surface->Dc(), frame.left, frame.top, frame.width, frame.height,
                     m_saved->dc.GetSafeHdc(), 0, 0, SRCCOPY);
        }
        m_saved.reset();
    }
}

void GifAnimation::Run() {
    const std::vector<GifFrame>& frames = m_frames->frames;
    Dispose(frames[m_current]);
    while (!m_stop) {
        const GifFrame& f = frames[m_current];
        if (f.disposal == 3) {
            SaveArea(f);
        }
        HRESULT rendered;
        {
            PictureSurface::Lock lock(*m_surface);
            rendered = framework::RenderWholePicture(f.picture, m_surface->Dc(), f.left, f.top,
                                                     f.width, f.height);
        }
        if (m_stop) {
            break;
        }
        if (SUCCEEDED(rendered)) {
            ::InvalidateRect(m_view, nullptr, FALSE);
        }
        const DWORD wait = (f.hasDelay && f.delay >= 5) ? f.delay * 10 : 100;
        ::WaitForSingleObject(m_wake.get(), wait);
        if (m_stop) {
            break;
        }
        Dispose(f);
        if (++m_current >= frames.size()) {
            m_current = 0;
            Clear({0, 0, m_surface->Width(), m_surface->Height()});
        }
    }
}
