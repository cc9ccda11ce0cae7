#include "widgets/PictureView.h"

#include <algorithm>
#include <new>

#include "framework/DC.h"
#include "framework/GdiObject.h"
#include "framework/Module.h"
#include "framework/Picture.h"
#include "res/widgets_res.h"
#include "playback/FrameMemory.h"
#include "widgets/GifAnimation.h"
#include "imaging/GifBlockMemory.h"
#include "imaging/PictureSize.h"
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
    displayWidth_ = width;
    displayHeight_ = height;
}

size_t CPictureEx::GetFrameCount() const {
    return frames_ ? frames_->frames.size() : 0;
}

void CPictureEx::HaltAnimation() {
    if (animation_) {
        // No wait: a thread still busy keeps its own share of the frames and the surface and
        // frees them when it ends; the next animation waits for it on its own thread.
        late_ = animation_->Stop();
        animation_.reset();
    }
    if (late_ && late_->Ended()) {
        late_.reset();
    }
}

void CPictureEx::ClearPicture() {
    HaltAnimation();
    picture_.Reset();
    frames_.reset();
    // The surface itself is kept for the next picture of the same size; until then it is not
    // shown.
    walk_ = tolvane::GifWalk{};
    surfaceReady_ = false;
    backgroundColour_ = RGB(255, 255, 255);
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
    if (!tolvane::GifBeginWalk(walk_, bytes, size, &screen)) {
        walk_ = tolvane::GifWalk{};
        ::GlobalUnlock(block);
        return false;
    }
    if (displayWidth_ == 0) {
        displayWidth_ = static_cast<int32_t>(screen.width);
    }
    if (displayHeight_ == 0) {
        displayHeight_ = static_cast<int32_t>(screen.height);
    }
    if (!tolvane::GifSkipFrame(walk_)) {
        walk_ = tolvane::GifWalk{};
        ::GlobalUnlock(block);
        return false;
    }
    // Even a single frame is decoded by the animation's thread: a GIF of one huge frame would
    // otherwise hold this thread for seconds.
    const bool loaded = LoadFrames();
    walk_ = tolvane::GifWalk{};
    ::GlobalUnlock(block);
    if (!loaded) {
        frames_.reset();
        return false;
    }
    return PrepareSurface(displayWidth_, displayHeight_, true);
}

bool CPictureEx::LoadStill(HGLOBAL block, uint32_t size, bool takeSizeFromPicture, bool fill) {
    picture_ = DecodeBlock(block, size);
    if (!picture_) {
        return false;
    }
    if (takeSizeFromPicture && (displayWidth_ == 0 || displayHeight_ == 0)) {
        OLE_XSIZE_HIMETRIC width = 0;
        OLE_YSIZE_HIMETRIC height = 0;
        picture_->get_Width(&width);
        picture_->get_Height(&height);
        CClientDC dc(m_hWnd);
        if (displayWidth_ == 0) {
            displayWidth_ =
                framework::HimetricToPixels(width, ::GetDeviceCaps(dc.m_hDC, LOGPIXELSX));
        }
        if (displayHeight_ == 0) {
            displayHeight_ =
                framework::HimetricToPixels(height, ::GetDeviceCaps(dc.m_hDC, LOGPIXELSY));
        }
    }
    if (!PrepareSurface(displayWidth_, displayHeight_, fill)) {
        picture_.Reset();
        return false;
    }
    return true;
}

bool CPictureEx::LoadFrames() {
    frames_.reset(new (std::nothrow) GifFrameList);
    if (!frames_) {
        return false;
    }
    walk_.parseOffset = tolvane::GifFirstBlockOffset(walk_);
    // The frames are decoded by the animation's thread as they are shown, not here.
    tolvane::GifCut cut;
    while (frames_->frames.size() < kMaxAnimationFrames && tolvane::GifCutFrame(walk_, &cut)) {
        if (!FrameFitsBudget(cut)) {
            tolvane::FreeGifBlock(cut.block);
            continue; // too large to decode: left out like a frame that does not decode
        }
        GifFrame frame;
        frame.cut = cut.block;
        frame.cutLength = cut.length;
        frame.width = displayWidth_;
        frame.height = displayHeight_;
        frame.left = cut.left;
        frame.top = cut.top;
        frame.hasDelay = cut.hasDelay;
        frame.delay = cut.delay;
        frame.disposal = cut.disposal;
        try {
            frames_->frames.push_back(std::move(frame));
        } catch (const std::bad_alloc&) {
            tolvane::FreeGifBlock(cut.block);
            break;
        }
    }
    return !frames_->frames.empty();
}

bool CPictureEx::PrepareSurface(int32_t width, int32_t height, bool fill) {
    if (width <= 0 || height <= 0) {
        return false;
    }
    // A surface an animation thread that ended late still holds is left to it.
    if (surface_ && surface_.use_count() == 1 && surface_->Width() == width &&
        surface_->Height() == height) {
        if (fill) {
            PictureSurface::Lock lock(*surface_);
            surface_->Fill();
        }
    } else {
        surface_.reset();
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
        CClientDC dc(m_hWnd);
        if (!dc.m_hDC) {
            return false;
        }
        surface_ = PictureSurface::Create(dc.m_hDC, width, height);
        if (!surface_) {
            return false;
        }
    }
    backgroundColour_ = ::GetSysColor(COLOR_BTNFACE);
    surfaceReady_ = true;
    return true;
}

bool CPictureEx::ShowDecodedFrame(HBITMAP bitmap, int32_t width, int32_t height,
                                  HBITMAP* previous) {
    if (!bitmap || width != displayWidth_ || height != displayHeight_) {
        return false;
    }
    ClearPicture();
    if (!PrepareSurface(width, height, false)) {
        return false;
    }
    bool taken;
    {
        PictureSurface::Lock lock(*surface_);
        taken = surface_->TakeBitmap(bitmap, previous);
    }
    if (!taken) {
        surfaceReady_ = false;
        return false;
    }
    PaintNow();
    return true;
}

void CPictureEx::PaintNow() {
    // One blit straight to the window, not a paint message: a frame shown this way costs the
    // window's thread no paint round trips under Wine. A hidden view is painted when shown.
    if (!::IsWindowVisible(m_hWnd)) {
        return;
    }
    CClientDC dc(m_hWnd);
    if (dc.m_hDC && surface_ && surfaceReady_) {
        PictureSurface::Lock lock(*surface_);
        ::BitBlt(dc.m_hDC, 0, 0, displayWidth_, displayHeight_, surface_->Dc(), 0, 0, SRCCOPY);
    }
    if (dc.m_hDC) {
        DrawOverlay(dc.m_hDC);
    }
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
    if (!surfaceReady_ || !surface_) {
        return false;
    }
    if (GetFrameCount() >= 1) {
        if (!animation_) {
            animation_ = GifAnimation::Start(frames_, surface_, m_hWnd, backgroundColour_, late_);
            if (animation_) {
                late_.reset(); // the new animation waits for it now
            }
        }
        return false;
    }
    if (!picture_) {
        return false;
    }
    HRESULT hr;
    {
        PictureSurface::Lock lock(*surface_);
        hr = framework::RenderWholePicture(picture_.get(), surface_->Dc(), 0, 0, displayWidth_,
                                           displayHeight_);
    }
    if (FAILED(hr)) {
        return false;
    }
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
    return true;
}

LRESULT CPictureEx::OnPaint(WPARAM, LPARAM) {
    CPaintDC dc(m_hWnd);
    if (surface_ && surfaceReady_) {
        PictureSurface::Lock lock(*surface_);
        ::BitBlt(dc.m_hDC, 0, 0, displayWidth_, displayHeight_, surface_->Dc(), 0, 0, SRCCOPY);
    }
    DrawOverlay(dc.m_hDC);
    return 0;
}

void CPictureEx::SetOverlayText(const std::wstring& text) {
    if (text == overlay_) {
        return;
    }
    overlay_ = text;
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CPictureEx::SetDpi(int32_t dpi) {
    dpi = dpi > 0 ? dpi : 96;
    if (dpi == dpi_) {
        return;
    }
    dpi_ = dpi;
    if (!overlay_.empty()) {
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
}

void CPictureEx::DrawOverlay(HDC dc) {
    if (overlay_.empty() || displayWidth_ <= 0 || displayHeight_ <= 0) {
        return;
    }
    // A font of a size that reads at any picture size: a 20th of the height, 12 to 32 pixels
    // at 96 DPI, the bounds scaled with the display.
    const int height =
        std::clamp(displayHeight_ / 20, ::MulDiv(12, dpi_, 96), ::MulDiv(32, dpi_, 96));
    LOGFONTW description = {};
    description.lfHeight = -height;
    description.lfWeight = FW_BOLD;
    description.lfQuality = ANTIALIASED_QUALITY;
    description.lfPitchAndFamily = DEFAULT_PITCH | FF_SWISS;
    wcscpy(description.lfFaceName, L"Arial");
    CFont font;
    if (!font.CreateFontIndirect(description)) {
        return;
    }
    ScopedSelect selectFont(dc, font.GetSafeHandle());
    SIZE extent = {};
    ::GetTextExtentPoint32W(dc, overlay_.c_str(), static_cast<int>(overlay_.size()), &extent);
    const int pad = height / 4 + 2;
    RECT box = {displayWidth_ - extent.cx - 2 * pad, displayHeight_ - extent.cy - 2 * pad,
                displayWidth_, displayHeight_};
    box.left = std::max<LONG>(box.left, 0);
    box.top = std::max<LONG>(box.top, 0);
    // Light text on a black box: legible over a bright sky and a dark night alike.
    ::FillRect(dc, &box, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, RGB(255, 255, 255));
    RECT text = {box.left + pad, box.top + pad, box.right - pad, box.bottom - pad};
    ::DrawTextW(dc, overlay_.c_str(), static_cast<int>(overlay_.size()), &text,
                DT_SINGLELINE | DT_NOPREFIX | DT_RIGHT | DT_BOTTOM);
}

LRESULT CPictureEx::OnDestroy(WPARAM, LPARAM) {
    HaltAnimation();
    return Default();
}
