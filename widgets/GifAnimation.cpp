#include "widgets/GifAnimation.h"

#include <new>

#include "framework/Owners.h"
#include "framework/ModuleThread.h"
#include "framework/Picture.h"
#include "widgets/GifBlockMemory.h"

GifFrameList::~GifFrameList() {
    for (GifFrame& frame : frames) {
        if (frame.picture) {
            frame.picture->Release();
        }
        tolvane::FreeGifBlock(frame.cut);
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
                                                  HWND view, COLORREF background,
                                                  std::shared_ptr<GifAnimation> after) {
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
    if (after && !after->Ended()) {
        animation->m_previous = std::move(after);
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
    // Decoding a large frame must not take the processor from the window's thread.
    ::SetThreadPriority(animation->m_thread.get(), THREAD_PRIORITY_BELOW_NORMAL);
    return animation;
}

void GifAnimation::RequestStop() {
    m_stop = true;
    if (m_wake) {
        ::SetEvent(m_wake.get());
    }
}

bool GifAnimation::Join(DWORD timeoutMs) {
    return !m_thread || ::WaitForSingleObject(m_thread.get(), timeoutMs) == WAIT_OBJECT_0;
}

bool GifAnimation::Ended() const {
    return !m_thread || ::WaitForSingleObject(m_thread.get(), 0) == WAIT_OBJECT_0;
}

std::shared_ptr<GifAnimation> GifAnimation::Stop() {
    // Decided before the thread is woken, so that a thread woken by this stop never counts as
    // one that began.
    int waiting = kWaiting;
    const bool neverBegan = m_state.compare_exchange_strong(waiting, kAbandoned);
    RequestStop();
    if (neverBegan) {
        // It ends at once, and whatever it waited for may still be drawing.
        std::lock_guard<std::mutex> hold(m_previousLock);
        return m_previous && !m_previous->Ended() ? m_previous : nullptr;
    }
    return Ended() ? nullptr : shared_from_this();
}

bool GifAnimation::WaitForPrevious() {
    std::shared_ptr<GifAnimation> previous;
    {
        std::lock_guard<std::mutex> hold(m_previousLock);
        previous = m_previous;
    }
    if (previous && previous->m_thread) {
        HANDLE handles[2] = {previous->m_thread.get(), m_wake.get()};
        ::WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    }
    int waiting = kWaiting;
    if (!m_state.compare_exchange_strong(waiting, kPlaying) || m_stop) {
        return false;
    }
    std::lock_guard<std::mutex> hold(m_previousLock);
    m_previous.reset(); // ended: its frames may go
    return true;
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
    if (!WaitForPrevious()) {
        return;
    }
    // The decoder runs on this thread and needs COM here.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Play();
    if (SUCCEEDED(com)) {
        ::CoUninitialize();
    }
}

bool GifAnimation::Draw(const GifFrame& f) {
    framework::ComPtr<IPicture> decoded;
    IPicture* picture = f.picture;
    if (!picture) {
        framework::ComPtr<IStream> stream;
        if (FAILED(::CreateStreamOnHGlobal(static_cast<HGLOBAL>(f.cut), FALSE, &stream)) ||
            !stream ||
            FAILED(::OleLoadPicture(stream.get(), static_cast<LONG>(f.cutLength), FALSE,
                                    IID_IPicture, decoded.Out())) ||
            !decoded) {
            return false;
        }
        picture = decoded.get();
    }
    const int width = m_surface->Width();
    const int height = m_surface->Height();
    if (!m_scratch) {
        PictureSurface::Lock lock(*m_surface);
        m_scratch.reset(new (std::nothrow) SavedArea(m_surface->Dc(), width, height));
        if (m_scratch && !m_scratch->Ok()) {
            m_scratch.reset();
        }
    }
    HRESULT rendered;
    if (m_scratch) {
        HDC scratch = m_scratch->dc.GetSafeHdc();
        {
            PictureSurface::Lock lock(*m_surface);
            ::BitBlt(scratch, 0, 0, width, height, m_surface->Dc(), 0, 0, SRCCOPY);
        }
        rendered =
            framework::RenderWholePicture(picture, scratch, f.left, f.top, f.width, f.height);
        if (SUCCEEDED(rendered) && !m_stop) {
            PictureSurface::Lock lock(*m_surface);
            ::BitBlt(m_surface->Dc(), 0, 0, width, height, scratch, 0, 0, SRCCOPY);
        }
    } else {
        PictureSurface::Lock lock(*m_surface);
        rendered = framework::RenderWholePicture(picture, m_surface->Dc(), f.left, f.top, f.width,
                                                 f.height);
    }
    if (SUCCEEDED(rendered) && !m_stop) {
        ::InvalidateRect(m_view, nullptr, FALSE);
    }
    return true;
}

void GifAnimation::Play() {
    const std::vector<GifFrame>& frames = m_frames->frames;
    if (frames.size() == 1) {
        // A still picture: drawn once over the whole surface, as the decoder makes it.
        GifFrame still = frames[0];
        still.left = 0;
        still.top = 0;
        Draw(still);
        return;
    }
    // A frame that does not decode is passed over from then on; when none does, nothing plays.
    std::vector<bool> undecodable(frames.size(), false);
    size_t decodable = frames.size();
    Dispose(frames[m_current]);
    while (!m_stop) {
        const GifFrame& f = frames[m_current];
        if (!undecodable[m_current]) {
            if (f.disposal == 3) {
                SaveArea(f);
            }
            if (Draw(f)) {
                if (m_stop) {
                    break;
                }
                const DWORD wait = (f.hasDelay && f.delay >= 5) ? f.delay * 10 : 100;
                ::WaitForSingleObject(m_wake.get(), wait);
                if (m_stop) {
                    break;
                }
                Dispose(f);
            } else {
                undecodable[m_current] = true;
                m_saved.reset();
                if (--decodable == 0) {
                    break;
                }
            }
        }
        if (++m_current >= frames.size()) {
            m_current = 0;
            Clear({0, 0, m_surface->Width(), m_surface->Height()});
        }
    }
}
