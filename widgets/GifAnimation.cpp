#include "widgets/GifAnimation.h"

#include <new>

#include "framework/Owners.h"
#include "framework/ModuleThread.h"
#include "framework/Picture.h"
#include "imaging/GifBlockMemory.h"

namespace {

// The process's turn to decode and draw a frame. The platform's decoder turns a GIF frame into a
// device bitmap while holding a lock of the process's whole GDI (under Wine for tens of
// milliseconds for a large frame), and views decoding at once kept the window's thread waiting
// on that lock for one after the other: one frame at a time, whichever view shows it.
class DrawTurn {
public:
    // Waits for the turn, or for wake to be set: Taken() tells which.
    explicit DrawTurn(HANDLE wake) {
        static framework::UniqueHandle turn(::CreateMutexW(nullptr, FALSE, nullptr));
        if (!turn) {
            return; // no turns to keep: decode unordered rather than not at all
        }
        HANDLE handles[2] = {turn.get(), wake};
        const DWORD waited = ::WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED_0) {
            held_ = turn.get();
        } else {
            woken_ = true;
        }
    }
    ~DrawTurn() {
        if (held_) {
            ::ReleaseMutex(held_);
        }
    }
    DrawTurn(const DrawTurn&) = delete;
    DrawTurn& operator=(const DrawTurn&) = delete;

    bool Taken() const { return !woken_; }

private:
    HANDLE held_ = nullptr;
    bool woken_ = false;
};

} // namespace

GifFrameList::~GifFrameList() {
    for (GifFrame& frame : frames) {
        tolvane::FreeGifBlock(frame.cut);
    }
}

GifAnimation::GifAnimation(std::shared_ptr<const GifFrameList> frames,
                           std::shared_ptr<PictureSurface> surface, HWND view, COLORREF background)
    : frames_(std::move(frames)), surface_(std::move(surface)), view_(view),
      background_(background) {}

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
    animation->wake_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!animation->wake_) {
        return nullptr;
    }
    if (after && !after->Ended()) {
        animation->previous_ = std::move(after);
    }
    // The thread holds its own share; it lets go of it as it ends, which may free the animation,
    // its frames and its surface.
    animation->thread_ = framework::StartModuleThread([share = animation]() mutable {
        share->Run();
        share.reset();
        return 0u;
    });
    if (!animation->thread_) {
        return nullptr;
    }
    // Decoding a large frame must not take the processor from the window's thread.
    ::SetThreadPriority(animation->thread_.get(), THREAD_PRIORITY_BELOW_NORMAL);
    return animation;
}

void GifAnimation::RequestStop() {
    stop_ = true;
    if (wake_) {
        ::SetEvent(wake_.get());
    }
}

bool GifAnimation::Join(DWORD timeoutMs) {
    return !thread_ || ::WaitForSingleObject(thread_.get(), timeoutMs) == WAIT_OBJECT_0;
}

bool GifAnimation::Ended() const {
    return !thread_ || ::WaitForSingleObject(thread_.get(), 0) == WAIT_OBJECT_0;
}

std::shared_ptr<GifAnimation> GifAnimation::Stop() {
    // Decided before the thread is woken, so that a thread woken by this stop never counts as
    // one that began.
    int waiting = kWaiting;
    const bool neverBegan = state_.compare_exchange_strong(waiting, kAbandoned);
    RequestStop();
    if (neverBegan) {
        // It ends at once, and whatever it waited for may still be drawing.
        std::lock_guard<std::mutex> hold(previousLock_);
        return previous_ && !previous_->Ended() ? previous_ : nullptr;
    }
    return Ended() ? nullptr : shared_from_this();
}

bool GifAnimation::WaitForPrevious() {
    std::shared_ptr<GifAnimation> previous;
    {
        std::lock_guard<std::mutex> hold(previousLock_);
        previous = previous_;
    }
    if (previous && previous->thread_) {
        HANDLE handles[2] = {previous->thread_.get(), wake_.get()};
        ::WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    }
    int waiting = kWaiting;
    if (!state_.compare_exchange_strong(waiting, kPlaying) || stop_) {
        return false;
    }
    std::lock_guard<std::mutex> hold(previousLock_);
    previous_.reset(); // ended: its frames may go
    return true;
}

void GifAnimation::Clear(const RECT& rect) {
    CBrush brush;
    if (!brush.CreateSolidBrush(background_)) {
        return;
    }
    PictureSurface::Lock lock(*surface_);
    ::FillRect(surface_->Dc(), &rect, brush.GetSafeHandle());
}

void GifAnimation::SaveArea(const GifFrame& frame) {
    saved_.reset();
    PictureSurface::Lock lock(*surface_);
    std::unique_ptr<SavedArea> saved(new (std::nothrow)
                                         SavedArea(surface_->Dc(), frame.width, frame.height));
    if (!saved || !saved->Ok()) {
        return; // nothing saved, nothing restored
    }
    ::BitBlt(saved->dc.GetSafeHdc(), 0, 0, frame.width, frame.height, surface_->Dc(), frame.left,
             frame.top, SRCCOPY);
    saved_ = std::move(saved);
}

void GifAnimation::Dispose(const GifFrame& frame) {
    if (frame.disposal == 2) {
        Clear({frame.left, frame.top, frame.left + frame.width, frame.top + frame.height});
    } else if (frame.disposal == 3 && saved_) {
        {
            PictureSurface::Lock lock(*surface_);
            ::BitBlt(surface_->Dc(), frame.left, frame.top, frame.width, frame.height,
                     saved_->dc.GetSafeHdc(), 0, 0, SRCCOPY);
        }
        saved_.reset();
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

bool GifAnimation::Draw(const GifFrame& f, bool atOrigin) {
    const int left = atOrigin ? 0 : f.left;
    const int top = atOrigin ? 0 : f.top;
    const DrawTurn turn(wake_.get()); // declared first: the decoded picture goes before the turn
    if (!turn.Taken() || stop_) {
        return false;
    }
    framework::ComPtr<IPicture> decoded;
    IPicture* picture = f.picture.get();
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
    const int width = surface_->Width();
    const int height = surface_->Height();
    if (!scratch_) {
        PictureSurface::Lock lock(*surface_);
        scratch_.reset(new (std::nothrow) SavedArea(surface_->Dc(), width, height));
        if (scratch_ && !scratch_->Ok()) {
            scratch_.reset();
        } else if (scratch_) {
            // Shrunk as the surface shrinks what is stretched into it.
            ::SetStretchBltMode(scratch_->dc.GetSafeHdc(), COLORONCOLOR);
        }
    }
    HRESULT rendered;
    if (scratch_) {
        HDC scratch = scratch_->dc.GetSafeHdc();
        {
            PictureSurface::Lock lock(*surface_);
            ::BitBlt(scratch, 0, 0, width, height, surface_->Dc(), 0, 0, SRCCOPY);
        }
        rendered = framework::RenderWholePicture(picture, scratch, left, top, f.width, f.height);
        if (SUCCEEDED(rendered) && !stop_) {
            PictureSurface::Lock lock(*surface_);
            ::BitBlt(surface_->Dc(), 0, 0, width, height, scratch, 0, 0, SRCCOPY);
        }
    } else {
        PictureSurface::Lock lock(*surface_);
        rendered =
            framework::RenderWholePicture(picture, surface_->Dc(), left, top, f.width, f.height);
    }
    if (SUCCEEDED(rendered) && !stop_) {
        ::InvalidateRect(view_, nullptr, FALSE);
    }
    return true;
}

void GifAnimation::Play() {
    const std::vector<GifFrame>& frames = frames_->frames;
    if (frames.size() == 1) {
        // A still picture: drawn once over the whole surface, as the decoder makes it.
        Draw(frames[0], true);
        return;
    }
    // A frame that does not decode is passed over from then on; when none does, nothing plays.
    std::vector<bool> undecodable(frames.size(), false);
    size_t decodable = frames.size();
    Dispose(frames[current_]);
    while (!stop_) {
        const GifFrame& f = frames[current_];
        if (!undecodable[current_]) {
            if (f.disposal == 3) {
                SaveArea(f);
            }
            if (Draw(f)) {
                if (stop_) {
                    break;
                }
                const DWORD wait = (f.hasDelay && f.delay >= 5) ? f.delay * 10 : 100;
                ::WaitForSingleObject(wake_.get(), wait);
                if (stop_) {
                    break;
                }
                Dispose(f);
            } else {
                undecodable[current_] = true;
                saved_.reset();
                if (--decodable == 0) {
                    break;
                }
            }
        }
        if (++current_ >= frames.size()) {
            current_ = 0;
            Clear({0, 0, surface_->Width(), surface_->Height()});
        }
    }
}
