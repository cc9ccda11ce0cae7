#include "widgets/GifAnimation.h"

#include <process.h>

#include <new>

namespace {

// What the thread is handed: its share of the animation, and a reference to the module its code
// is in. A thread that ends late may outlive the control, and the host may unload a DLL that has
// no objects left; the reference keeps the code there until the thread has left it.
struct ThreadShare {
    std::shared_ptr<GifAnimation> animation;
    HMODULE module = nullptr;
};

HMODULE ReferenceCodeModule() {
    const auto address = reinterpret_cast<LPCWSTR>(&ReferenceCodeModule);
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                  GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              address, &module) ||
        module == ::GetModuleHandleW(nullptr)) {
        return nullptr; // a program's own image never unloads
    }
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, address, &module)) {
        return nullptr;
    }
    return module;
}

} // namespace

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

GifAnimation::~GifAnimation() {
    DropSavedArea();
    if (m_thread) {
        ::CloseHandle(m_thread);
    }
    if (m_wake) {
        ::CloseHandle(m_wake);
    }
}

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
    animation->m_wake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!animation->m_wake) {
        return nullptr;
    }
    // The thread's own share; the thread deletes it as it ends.
    auto* share = new (std::nothrow) ThreadShare{animation, nullptr};
    if (!share) {
        return nullptr;
    }
    share->module = ReferenceCodeModule();
    unsigned id = 0;
    auto thread = reinterpret_cast<HANDLE>(
        ::_beginthreadex(nullptr, 0, ThreadStart, share, CREATE_SUSPENDED, &id));
    if (!thread) {
        if (share->module) {
            ::FreeLibrary(share->module);
        }
        delete share;
        return nullptr;
    }
    animation->m_thread = thread;
    ::ResumeThread(thread);
    return animation;
}

void GifAnimation::RequestStop() {
    m_stop = true;
    if (m_wake) {
        ::SetEvent(m_wake);
    }
}

bool GifAnimation::Join(DWORD timeoutMs) {
    if (!m_thread) {
        return true;
    }
    const bool ended = ::WaitForSingleObject(m_thread, timeoutMs) == WAIT_OBJECT_0;
    ::CloseHandle(m_thread);
    m_thread = nullptr;
    return ended;
}

unsigned __stdcall GifAnimation::ThreadStart(void* share) {
    auto* held = static_cast<ThreadShare*>(share);
    held->animation->Run();
    const HMODULE module = held->module;
    delete held; // may free the animation, its frames and its surface
    if (module) {
        ::FreeLibraryAndExitThread(module, 0);
    }
    return 0;
}

void GifAnimation::Clear(const RECT& rect) {
    HBRUSH brush = ::CreateSolidBrush(m_background);
    if (!brush) {
        return;
    }
    {
        PictureSurface::Lock lock(*m_surface);
        ::FillRect(m_surface->Dc(), &rect, brush);
    }
    ::DeleteObject(brush);
}

void GifAnimation::SaveArea(const GifFrame& frame) {
    DropSavedArea();
    PictureSurface::Lock lock(*m_surface);
    HDC dc = ::CreateCompatibleDC(m_surface->Dc());
    HBITMAP bitmap =
        dc ? ::CreateCompatibleBitmap(m_surface->Dc(), frame.width, frame.height) : nullptr;
    if (!dc || !bitmap) {
        if (dc) {
            ::DeleteDC(dc);
        }
        return; // nothing saved, nothing restored
    }
    m_savedDc = dc;
    m_savedBitmap = bitmap;
    m_savedDisplaced = ::SelectObject(dc, bitmap);
    ::BitBlt(dc, 0, 0, frame.width, frame.height, m_surface->Dc(), frame.left, frame.top, SRCCOPY);
}

void GifAnimation::DropSavedArea() {
    if (m_savedDc) {
        ::SelectObject(m_savedDc, m_savedDisplaced);
        ::DeleteDC(m_savedDc);
        ::DeleteObject(m_savedBitmap);
        m_savedDc = nullptr;
        m_savedBitmap = nullptr;
        m_savedDisplaced = nullptr;
    }
}

void GifAnimation::Dispose(const GifFrame& frame) {
    if (frame.disposal == 2) {
        Clear({frame.left, frame.top, frame.left + frame.width, frame.top + frame.height});
    } else if (frame.disposal == 3 && m_savedDc) {
        {
            PictureSurface::Lock lock(*m_surface);
            ::BitBlt(m_surface->Dc(), frame.left, frame.top, frame.width, frame.height, m_savedDc,
                     0, 0, SRCCOPY);
        }
        DropSavedArea();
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
        OLE_XSIZE_HIMETRIC width = 0;
        OLE_YSIZE_HIMETRIC height = 0;
        f.picture->get_Width(&width);
        f.picture->get_Height(&height);
        HRESULT rendered;
        {
            PictureSurface::Lock lock(*m_surface);
            rendered = f.picture->Render(m_surface->Dc(), f.left, f.top, f.width, f.height, 0,
                                         height, width, -height, nullptr);
        }
        if (m_stop) {
            break;
        }
        if (SUCCEEDED(rendered)) {
            ::InvalidateRect(m_view, nullptr, FALSE);
        }
        const DWORD wait = (f.hasDelay && f.delay >= 5) ? f.delay * 10 : 100;
        ::WaitForSingleObject(m_wake, wait);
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
