#include "widgets/PictureView.h"

#include <algorithm>
#include <new>

#include "framework/DC.h"
#include "framework/Module.h"
#include "framework/Picture.h"
#include "res/widgets_res.h"
#include "stream/FrameMemory.h"
#include "widgets/GifAnimation.h"
#include "widgets/GifBlockMemory.h"
#include "widgets/PictureSize.h"
#include "widgets/PictureSurface.h"

namespace {

// Decodes a picture from a stream. Empty when the decoder rejects it.
framework::ComPtr<IPicture> DecodeStream(IStream* stream, uint32_t size) {
    framework::ComPtr<IPicture> picture;
    if (FAILED(::OleLoadPicture(stream, static_cast<LONG>(size), FALSE, IID_IPicture,
                                picture.Out()))) {
        picture.Reset();
    }
    return picture;
}

// Decodes a picture from a stream over a block that the caller keeps.
framework::ComPtr<IPicture> DecodeBlock(HGLOBAL block, uint32_t size) {
    framework::ComPtr<IStream> stream;
    if (FAILED(::CreateStreamOnHGlobal(block, FALSE, &stream)) || !stream) {
        return framework::ComPtr<IPicture>();
    }
    return DecodeStream(stream.get(), size);
}

// A cut frame is kept when it may be decoded and its decoded bitmap fits the budget.
bool FrameFitsBudget(const tolvane::GifCut& cut) {
    tolvane::PictureSize size;
    return tolvane::ProbePictureSize(static_cast<const uint8_t*>(cut.block), cut.length, &size) &&
           tolvane::PictureSizeAllowed(size) &&
           size.decodedPixels <= kAnimationBitmapBudget / kDecodedBytesPerPixel;
}

} // namespace

BEGIN_MESSAGE_TABLE(CPictureEx, CStatic)
    ON_MESSAGE(WM_PAINT, OnPaint)
    ON_MESSAGE(WM_DESTROY, OnDestroy)
END_MESSAGE_TABLE()

CPictureEx::CPictureEx() = default;

CPictureEx::~CPictureEx() {
    ClearPicture();
    DestroyWindow();
}

void CPictureEx::SetDisplaySize(int32_t width, int32_t height) {
    m_displayWidth = width;
    m_displayHeight = height;
}

size_t CPictureEx::GetFrameCount() const {
    return m_frames ? m_frames->frames.size() : 0;
}

void CPictureEx::HaltAnimation() {
    if (m_animation) {
        // No wait: a thread still busy keeps its own share of the frames and the surface and
        // frees them when it ends; the next animation waits for it on its own thread.
        m_late = m_animation->Stop();
        m_animation.reset();
    }
    if (m_late && m_late->Ended()) {
        m_late.reset();
    }
}

void CPictureEx::ClearPicture() {
    HaltAnimation();
    m_picture.Reset();
    m_frames.reset();
    // The surface itself is kept for the next picture of the same size; until then it is not
    // shown.
    m_walk = tolvane::GifWalk{};
    m_surfaceReady = false;
    m_backgroundColour = RGB(255, 255, 255);
}

bool CPictureEx::LoadFromBlock(HGLOBAL block, uint32_t size) {
    ClearPicture();
    if (!block) {
        return false;
    }
    // Never read past the block, whatever length the caller gives.
    size = static_cast<uint32_t>(std::min<SIZE_T>(size, ::GlobalSize(block)));
    auto* bytes = static_cast<const uint8_t*>(::GlobalLock(block));
    if (!bytes) {
        return false;
    }
    if (!tolvane::IsGifData(bytes, size)) {
        // A picture too large to decode, or of no size that can be read, goes to no decoder.
        const bool mayDecode = tolvane::PictureMayBeDecoded(bytes, size);
        ::GlobalUnlock(block);
        return mayDecode && LoadStill(block, size, true, false);
    }

    tolvane::GifScreen screen;
    if (!tolvane::GifBeginWalk(m_walk, bytes, size, &screen)) {
        m_walk = tolvane::GifWalk{};
        ::GlobalUnlock(block);
        return false;
    }
    if (m_displayWidth == 0) {
        m_displayWidth = static_cast<int32_t>(screen.width);
    }
    if (m_displayHeight == 0) {
        m_displayHeight = static_cast<int32_t>(screen.height);
    }
    if (!tolvane::GifSkipFrame(m_walk)) {
        m_walk = tolvane::GifWalk{};
        ::GlobalUnlock(block);
        return false;
    }
    // Even a single frame is decoded by the animation's thread: a GIF of one huge frame would
    // otherwise hold this thread for seconds.
    const bool loaded = LoadFrames();
    m_walk = tolvane::GifWalk{};
    ::GlobalUnlock(block);
    if (!loaded) {
        m_frames.reset();
        return false;
    }
    return PrepareSurface(m_displayWidth, m_displayHeight, true);
}

bool CPictureEx::LoadStill(HGLOBAL block, uint32_t size, bool takeSizeFromPicture, bool fill) {
    m_picture = DecodeBlock(block, size);
    if (!m_picture) {
        return false;
    }
    if (takeSizeFromPicture && (m_displayWidth == 0 || m_displayHeight == 0)) {
        OLE_XSIZE_HIMETRIC width = 0;
        OLE_YSIZE_HIMETRIC height = 0;
        m_picture->get_Width(&width);
        m_picture->get_Height(&height);
        CClientDC dc(m_hWnd);
        if (m_displayWidth == 0) {
            m_displayWidth =
                framework::HimetricToPixels(width, ::GetDeviceCaps(dc.m_hDC, LOGPIXELSX));
        }
        if (m_displayHeight == 0) {
            m_displayHeight =
                framework::HimetricToPixels(height, ::GetDeviceCaps(dc.m_hDC, LOGPIXELSY));
        }
    }
    if (!PrepareSurface(m_displayWidth, m_displayHeight, fill)) {
        m_picture.Reset();
        return false;
    }
    return true;
}

bool CPictureEx::LoadFrames() {
    m_frames.reset(new (std::nothrow) GifFrameList);
    if (!m_frames) {
        return false;
    }
    m_walk.parseOffset = tolvane::GifFirstBlockOffset(m_walk);
    // The frames are decoded by the animation's thread as they are shown, not here.
    tolvane::GifCut cut;
    while (m_frames->frames.size() < kMaxAnimationFrames && tolvane::GifCutFrame(m_walk, &cut)) {
        if (!FrameFitsBudget(cut)) {
            tolvane::FreeGifBlock(cut.block);
            continue; // too large to decode: left out like a frame that does not decode
        }
        GifFrame frame;
        frame.cut = cut.block;
        frame.cutLength = cut.length;
        frame.width = m_displayWidth;
        frame.height = m_displayHeight;
        frame.left = cut.left;
        frame.top = cut.top;
        frame.hasDelay = cut.hasDelay;
        frame.delay = cut.delay;
        frame.disposal = cut.disposal;
        try {
            m_frames->frames.push_back(frame);
        } catch (const std::bad_alloc&) {
            tolvane::FreeGifBlock(cut.block);
            break;
        }
    }
    return !m_frames->frames.empty();
}

bool CPictureEx::PrepareSurface(int32_t width, int32_t height, bool fill) {
    if (width <= 0 || height <= 0) {
        return false;
    }
    // A surface an animation thread that ended late still holds is left to it.
    if (m_surface && m_surface.use_count() == 1 && m_surface->Width() == width &&
        m_surface->Height() == height) {
        if (fill) {
            PictureSurface::Lock lock(*m_surface);
            m_surface->Fill();
        }
    } else {
        m_surface.reset();
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
        CClientDC dc(m_hWnd);
        if (!dc.m_hDC) {
            return false;
        }
        m_surface = PictureSurface::Create(dc.m_hDC, width, height);
        if (!m_surface) {
            return false;
        }
    }
    m_backgroundColour = ::GetSysColor(COLOR_BTNFACE);
    m_surfaceReady = true;
    return true;
}

bool CPictureEx::ShowDecodedFrame(HBITMAP bitmap, int32_t width, int32_t height) {
    if (!bitmap || width != m_displayWidth || height != m_displayHeight) {
        return false;
    }
    ClearPicture();
    if (!PrepareSurface(width, height, false)) {
        return false;
    }
    bool taken;
    {
        PictureSurface::Lock lock(*m_surface);
        taken = m_surface->TakeBitmap(bitmap);
    }
    if (!taken) {
        m_surfaceReady = false;
        return false;
    }
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
    return true;
}

bool CPictureEx::LoadBlankPicture() {
    HMODULE module = framework::GetResourceModule();
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(IDR_BLANK_PICTURE), L"JPG");
    if (!found) {
        return false;
    }
    const DWORD size = ::SizeofResource(module, found);
    HGLOBAL resource = ::LoadResource(module, found);
    const void* bytes = resource ? ::LockResource(resource) : nullptr;
    if (!bytes || size == 0) {
        return false;
    }
    // A frame block like the stream's, so the blank picture takes the frames' own way in.
    const tolvane::FrameMemory block = tolvane::AllocFrameMemory(bytes, size);
    if (!block) {
        return false;
    }
    const bool loaded = LoadFromBlock(static_cast<HGLOBAL>(block), size);
    tolvane::FreeFrameMemory(block);
    return loaded;
}

bool CPictureEx::Present() {
    if (!m_surfaceReady || !m_surface) {
        return false;
    }
    if (GetFrameCount() >= 1) {
        if (!m_animation) {
            m_animation =
                GifAnimation::Start(m_frames, m_surface, m_hWnd, m_backgroundColour, m_late);
            if (m_animation) {
                m_late.reset(); // the new animation waits for it now
            }
        }
        return false;
    }
    if (!m_picture) {
        return false;
    }
    HRESULT hr;
    {
        PictureSurface::Lock lock(*m_surface);
        hr = framework::RenderWholePicture(m_picture.get(), m_surface->Dc(), 0, 0, m_displayWidth,
                                           m_displayHeight);
    }
    if (FAILED(hr)) {
        return false;
    }
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
    return true;
}

LRESULT CPictureEx::OnPaint(WPARAM, LPARAM) {
    CPaintDC dc(m_hWnd);
    if (m_surface && m_surfaceReady) {
        PictureSurface::Lock lock(*m_surface);
        ::BitBlt(dc.m_hDC, 0, 0, m_displayWidth, m_displayHeight, m_surface->Dc(), 0, 0, SRCCOPY);
    }
    return 0;
}

LRESULT CPictureEx::OnDestroy(WPARAM, LPARAM) {
    HaltAnimation();
    return Default();
}
