// The player window's view of the frame on screen: the frame kept for snapshots, its own time
// in the label and on the picture, seeking to a time, the zoom, and the layout at a new size.
#include <algorithm>
#include <new>

#include "player/TimeText.h"
#include "player/FrameTime.h"
#include "player/MainDialog.h"
#include "player/PlaybackValues.h"
#include "http/Base64.h"
#include "widgets/BitmapSlider.h"
#include "imaging/JpegDecoder.h"
#include "widgets/PictureView.h"
#include "widgets/StyledLabel.h"

using tolvane::StreamCommand;

namespace {

// Borrows the string's buffer, relying on wchar_t being 16 bits wide on Windows. The pointer lasts
// only as long as the string; a temporary inside a call's arguments lives until that full
// expression ends.
const wchar_t* Wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

// Looks at the opening marker only, so a damaged picture still passes and has to be caught by the
// decode. Null bytes, as from a failed lock, give false.
bool IsJpeg(const uint8_t* bytes, uint32_t length) {
    return bytes && length >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

bool IsGif(const uint8_t* bytes, uint32_t length) {
    return bytes && length >= 6 && bytes[0] == 'G' && bytes[1] == 'I' && bytes[2] == 'F';
}

// The label is widened for the local date and time (about 150 pixels, 250 with both texts),
// at the slider's cost as long as the slider keeps its smallest width at the scale.
constexpr int32_t kLabelWidthFor[] = {0, 150, 250};

// Moves the label's left edge, the right cap and the slider's right edge by the same amount, so
// the pieces stay joined. A label 90 wide asked to be 150 takes 60 from the slider, 300 becoming
// 240; if that is under the scaled minimum, nothing moves. A width of 0 leaves the layout as
// computed.
tolvane::PlayerLayout WidenTimeLabel(tolvane::PlayerLayout layout, int32_t width) {
    auto& r = layout.rects;
    const int32_t extra = width - r[tolvane::kTimeLabel].Width();
    if (extra <= 0 || r[tolvane::kSlider].Width() - extra <
                          tolvane::ScaleToDpi(tolvane::kMinSliderWidth, layout.dpi)) {
        return layout;
    }
    r[tolvane::kTimeLabel].left -= extra;
    r[tolvane::kSliderRightCap].left -= extra;
    r[tolvane::kSliderRightCap].right -= extra;
    r[tolvane::kSlider].right -= extra;
    return layout;
}

} // namespace

double CMainDialog::CurrentFrameTime() const {
    return shownFrame_ >= 0 ? tolvane::FrameTimeMs(settings_, shownFrame_) : 0;
}

// Takes over the block and keeps its encoded bytes, from which snapshots and redraws are made; the
// block held before is released. The index is set before the texts are updated because they read
// it.
void CMainDialog::KeepShownFrame(tolvane::FrameBlockPtr block, int32_t index) {
    if (block && block->Bitmap) {
        tolvane::FreeFrameBitmap(block->Bitmap); // on screen through the view's own copy
        block->Bitmap = nullptr;
    }
    shownBlock_ = std::move(block);
    shownFrame_ = index;
    UpdateTimeTexts();
}

// Leaves the label and overlay as they are; they show the loss at the next UpdateTimeTexts.
void CMainDialog::ForgetShownFrame() {
    shownBlock_.reset();
    shownFrame_ = -1;
}

bool CMainDialog::ShownFrameIsJpeg() const {
    if (!shownBlock_) {
        return false;
    }
    const uint8_t* bytes = tolvane::LockFrameMemory(shownBlock_->Memory);
    const bool jpeg = IsJpeg(bytes, shownBlock_->Length);
    tolvane::UnlockFrameMemory(shownBlock_->Memory);
    return jpeg;
}

// Encodes the bytes as they were received, without zoom or overlay. Whatever lacks the GIF
// signature is labelled JPEG. Empty means no frame, no bytes, a failed lock or no memory.
std::string CMainDialog::SnapshotDataUrl() const {
    std::string url;
    if (!shownBlock_ || shownBlock_->Length == 0) {
        return url;
    }
    const uint8_t* bytes = tolvane::LockFrameMemory(shownBlock_->Memory);
    if (!bytes) {
        return url;
    }
    // Caught here rather than by the caller, so that the unlock below still runs.
    try {
        url = IsGif(bytes, shownBlock_->Length) ? "data:image/gif;base64,"
                                                : "data:image/jpeg;base64,";
        tolvane::Base64Append(bytes, shownBlock_->Length, url);
    } catch (const std::bad_alloc&) {
        url.clear(); // no memory for the text: as if there were no frame
    }
    tolvane::UnlockFrameMemory(shownBlock_->Memory);
    return url;
}

// The elapsed part follows labelIndex_ and the local part shownFrame_; the two can differ while a
// requested frame is still on its way.
void CMainDialog::UpdateTimeTexts() {
    if (CxStatic* timeLabel = GetTimeLabel()) {
        timeLabel->SetLabelText(
            Wide(tolvane::FormatLabelText(settings_, timeDisplay_, labelIndex_, shownFrame_) +
                 tolvane::RateSuffix(settings_.PlaybackRate)));
    }
    if (CPictureEx* view = GetPictureView()) {
        const std::u16string local =
            timeOverlay_ ? tolvane::FormatFrameLocalTime(settings_, shownFrame_) : std::u16string();
        view->SetOverlayText(Wide(local));
    }
}

void CMainDialog::SetTimeDisplay(int32_t mode, int32_t overlay) {
    // Compared before timeDisplay_ is overwritten, and after clamping, so an unknown mode counts
    // as elapsed.
    const bool widthChanged = tolvane::ClampTimeDisplayMode(mode) != timeDisplay_;
    timeDisplay_ = tolvane::ClampTimeDisplayMode(mode);
    timeOverlay_ = overlay != 0 ? 1 : 0;
    if (widthChanged && m_hWnd && GetPictureView()) {
        const CPictureEx* view = GetPictureView();
        // Passing the picture's present size moves the label and slider to their new widths
        // without asking for another picture size.
        ApplyLayout(view->GetDisplayWidth(), view->GetDisplayHeight());
    }
    UpdateTimeTexts();
}

tolvane::PlayerLayout CMainDialog::CurrentLayout(int32_t width, int32_t height) const {
    return WidenTimeLabel(
        tolvane::ComputePlayerLayoutInPixels(width, height, dpi_),
        tolvane::ScaleToDpi(kLabelWidthFor[tolvane::ClampTimeDisplayMode(timeDisplay_)], dpi_));
}

// Places the child windows first, then resizes the picture only if its size differs, so a change
// of label width alone costs no decode. The new display size must be set before the redraw, since
// ShowJpegHere reads it from the view.
void CMainDialog::ApplyLayout(int32_t width, int32_t height) {
    const tolvane::PlayerLayout layout = CurrentLayout(width, height);
    for (int piece = 0; piece < tolvane::kLayoutPieceCount; ++piece) {
        if (CWnd* child = children_[piece].get(); child && child->GetSafeHwnd()) {
            const tolvane::LayoutRect& r = layout.rects[piece];
            ::SetWindowPos(child->GetSafeHwnd(), nullptr, r.left, r.top, r.Width(), r.Height(),
                           SWP_NOZORDER | SWP_NOACTIVATE);
            child->Invalidate(false);
        }
    }
    CPictureEx* view = GetPictureView();
    if (!view ||
        (view->GetDisplayWidth() == layout.width && view->GetDisplayHeight() == layout.height)) {
        return;
    }
    view->SetDisplaySize(layout.width, layout.height);
    if (streamContext_) {
        // Frames decoded from now on come at the new size; those on their way are decoded
        // again here as they arrive.
        streamContext_->SetDecodeSize(layout.width, layout.height);
    }
    RedrawShownFrame();
    PrepareNeighboursLater(); // again at the new size
}

RECT CMainDialog::PictureRect() const {
    RECT r = {};
    // Without a picture window the result stays an empty rectangle; otherwise both corners go from
    // screen to this window's client coordinates.
    if (const CPictureEx* view = GetPictureView(); view && view->GetSafeHwnd()) {
        ::GetWindowRect(view->GetSafeHwnd(), &r);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    }
    return r;
}

// Maps the time to a frame, moves slider and label there at once, then asks for that frame. While
// playing, the stream carries on from it; otherwise a single frame is requested. The path is set
// before the command, as in StepFrame.
void CMainDialog::SeekToTime(double ms) {
    if (!streamContext_) {
        return;
    }
    const int32_t frame = tolvane::FrameAtTime(settings_, ms);
    CBitmapSlider* slider = GetSlider();
    if (slider) {
        slider->SetBounds(0, tolvane::SliderMaximum(settings_));
        slider->SetPosition(frame);
    }
    nextFrame_ = frame;
    stopped_ = false;
    showLastFrame_ = false;
    SetTimeLabel(frame);
    streamContext_->SetRequestPath(BuildRequestPath(frame));
    if (playing_) {
        skipNextAdvance_ = false;
        streamContext_->IssueCommand(StreamCommand::Play);
        return;
    }
    // Paused or stopped: that frame alone, with the slider standing on it.
    skipNextAdvance_ = true;
    streamContext_->IssueCommand(StreamCommand::ShowFirstFrame);
}

void CMainDialog::SetZoom(const tolvane::ZoomView& zoom) {
    const tolvane::ZoomView next = tolvane::ClampZoom(zoom);
    // Compared after clamping, so a request beyond the limits that ends at the present zoom causes
    // no decode.
    if (next == zoom_) {
        return;
    }
    zoom_ = next;
    if (streamContext_) {
        streamContext_->SetDecodeRegion(tolvane::RegionOf(zoom_));
    }
    RedrawShownFrame();
    PrepareNeighboursLater(); // again at the new zoom
}

// The result is ignored: if the kept frame is no JPEG or its decode fails, the picture on screen
// stays as it was.
void CMainDialog::RedrawShownFrame() {
    if (shownBlock_) {
        ShowJpegHere(*shownBlock_);
    }
}

// Decodes on the calling thread at the view's present size and zoom. False means nothing was
// shown, which lets ShowCachedFrame go on to the system's decoder.
bool CMainDialog::ShowJpegHere(const tolvane::FrameBlock& block) {
    CPictureEx* view = GetPictureView();
    if (!view) {
        return false;
    }
    const int32_t width = view->GetDisplayWidth();
    const int32_t height = view->GetDisplayHeight();
    // Made on first need and kept for later frames; a failed allocation leaves it null and is
    // tried again at the next call.
    if (!windowDecoder_) {
        windowDecoder_.reset(new (std::nothrow) tolvane::JpegDecoder);
    }
    if (!windowDecoder_ || width <= 0 || height <= 0) {
        return false;
    }
    const uint8_t* bytes = tolvane::LockFrameMemory(block.Memory);
    if (!IsJpeg(bytes, block.Length)) {
        tolvane::UnlockFrameMemory(block.Memory);
        return false;
    }
    tolvane::FrameBitmap bitmap = tolvane::DecodeJpegPicture(
        *windowDecoder_, bytes, block.Length, tolvane::RegionOf(zoom_), width, height,
        streamContext_ ? &streamContext_->SpareBitmap : nullptr);
    tolvane::UnlockFrameMemory(block.Memory);
    // A bitmap the view did not accept still belongs to this method, so it is freed here.
    if (!bitmap || !ShowPicture(bitmap, width, height)) {
        tolvane::FreeFrameBitmap(bitmap);
        return false;
    }
    return true;
}

// On true the view has taken the picture and the caller must not free it; on false the caller
// still owns it. The bitmap it replaces becomes the stream's spare, which ShowJpegHere offers to
// the next decode, or is freed when there is no stream.
bool CMainDialog::ShowPicture(tolvane::FrameBitmap picture, int32_t width, int32_t height) {
    CPictureEx* view = GetPictureView();
    HBITMAP previous = nullptr;
    if (!view || !view->ShowDecodedFrame(static_cast<HBITMAP>(picture), width, height, &previous)) {
        return false;
    }
    if (streamContext_) {
        ::GdiFlush(); // this thread's drawing from it is done before another thread writes it
        streamContext_->SpareBitmap.Give(previous);
    } else {
        tolvane::FreeFrameBitmap(previous);
    }
    return true;
}
