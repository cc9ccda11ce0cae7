// The player window's review of an event: the playback rate, frame steps (from the frame cache
// or with one one-frame request), and the playback keys, taken here whether they come to the
// picture or to the slider.
#include <algorithm>
#include <climits>

#include "playback/PaceRule.h"
#include "playback/StreamContext.h"
#include "player/MainDialog.h"
#include "player/PlaybackValues.h"
#include "widgets/BitmapSlider.h"
#include "widgets/PictureView.h"

using tolvane::StreamCommand;

void CMainDialog::SetPlaybackRate(double rate) {
    settings_.PlaybackRate = tolvane::ClampPlaybackRate(rate, settings_.PlaybackRate);
    PlaybackRateChanged();
}

void CMainDialog::PlaybackRateChanged() {
    const double next = settings_.PlaybackRate;
    if (next == rateInForce_) {
        return;
    }
    rateInForce_ = next;
    SetTimeLabel(labelIndex_);
    QueueEvent(PlayerEvent::RateChanged, 0, next);
    if (streamContext_ && playing_) {
        ResumePlayback(); // at once, from the frame after the one on screen
    }
}

void CMainDialog::MarkOnScreen(int32_t frame) {
    if (CBitmapSlider* slider = GetSlider()) {
        slider->SetPosition(frame < INT32_MAX ? frame + 1 : frame);
        SetTimeLabel(slider->GetPosition());
    }
    QueueEvent(PlayerEvent::FrameShown, frame);
}

void CMainDialog::StepFrame(int32_t count) {
    if (!streamContext_) {
        return;
    }
    if (playing_) {
        PausePlayback();
    }
    paused_ = true;
    const int32_t onScreen = GetPlaybackProgress() - 1;
    const int32_t target = tolvane::StepTarget(settings_, onScreen, count);
    // Frames on their way from before are not to cover the one asked for.
    stopped_ = true;
    showLastFrame_ = false;
    skipNextAdvance_ = false;
    nextFrame_ = target < INT32_MAX ? target + 1 : target;
    if (tolvane::FrameBlockPtr block{streamContext_->Cache.MakeBlock(target)}) {
        // Read before: shown here, at once, with no request. A one-frame request of an earlier
        // step still on its way is called off, so its frame cannot cover this one; after a pause
        // or a step from the cache the worker reads nothing, and is not woken for another pause.
        if (streamContext_->IssuedCommand() != static_cast<uint32_t>(StreamCommand::Pause)) {
            streamContext_->IssueCommand(StreamCommand::Pause);
        }
        ShowCachedFrame(std::move(block), target);
        MarkOnScreen(target);
        streamContext_->SetRequestPath(BuildRequestPath(nextFrame_));
        PrepareNeighboursLater();
        return;
    }
    // One frame from the server; it moves slider and label as it comes (its index is known).
    streamContext_->SetRequestPath(BuildRequestPath(target));
    streamContext_->IssueCommand(StreamCommand::ShowFirstFrame);
}

void CMainDialog::ShowCachedFrame(tolvane::FrameBlockPtr block, int32_t frame) {
    CPictureEx* view = GetPictureView();
    if (!view) {
        return;
    }
    bool shown = false;
    const tolvane::PictureLook look = CurrentLook();
    if (tolvane::FrameBitmap picture = neighbours_.Take(frame, look)) {
        shown = ShowPicture(picture, look.width, look.height);
        if (!shown) {
            tolvane::FreeFrameBitmap(picture);
        }
    }
    // Not decoded ahead (not a neighbour, or its decode still running): decoded here as the
    // zoom wants it, or by the system's decoder when it is no JPEG.
    if (!shown) {
        shown = ShowJpegHere(*block);
    }
    if (!shown && view->LoadFromBlock(static_cast<HGLOBAL>(block->Memory), block->Length)) {
        view->Present();
        shown = true;
    }
    if (shown) {
        KeepShownFrame(std::move(block), frame); // for snapshots, its time, a redraw at a new zoom
    }
}

tolvane::PictureLook CMainDialog::CurrentLook() const {
    tolvane::PictureLook look;
    if (const CPictureEx* view = GetPictureView()) {
        look.width = view->GetDisplayWidth();
        look.height = view->GetDisplayHeight();
    }
    look.region = tolvane::RegionOf(zoom_);
    look.generation = streamContext_ ? streamContext_->Cache.Generation() : 0;
    return look;
}

void CMainDialog::PrepareNeighboursLater() {
    if (!neighboursPosted_ && m_hWnd && !closing_) {
        neighboursPosted_ = ::PostMessageW(m_hWnd, kPrepareNeighboursMessage, 0, 0) != FALSE;
    }
}

LRESULT CMainDialog::OnPrepareNeighbours(WPARAM, LPARAM) {
    neighboursPosted_ = false;
    PrepareNeighbours();
    return 0;
}

void CMainDialog::PrepareNeighbours() {
    if (!streamContext_ || playing_ || !paused_ || PictureUnseen()) {
        neighbours_.Clear();
        return;
    }
    const int32_t onScreen = GetPlaybackProgress() - 1;
    neighbours_.Prepare(
        streamContext_->Cache,
        {tolvane::StepTarget(settings_, onScreen, -1), tolvane::StepTarget(settings_, onScreen, 1)},
        CurrentLook());
}

bool CMainDialog::HandleKey(UINT key, bool shift) {
    // With Ctrl or Alt a key is the picture's or the container's (Ctrl+C, accelerators).
    if (!streamContext_ || ::GetKeyState(VK_CONTROL) < 0 || ::GetKeyState(VK_MENU) < 0) {
        return false;
    }
    switch (key) {
    case VK_SPACE:
        if (playing_) {
            PausePlayback();
        } else {
            ResumePlayback();
        }
        return true;
    case VK_LEFT:
    case VK_RIGHT: {
        const int32_t sign = key == VK_LEFT ? -1 : 1;
        if (shift) {
            const int32_t frames =
                tolvane::FramesInSeconds(settings_, streamContext_->GetFrameInterval(), 10);
            if (playing_) {
                if (CBitmapSlider* slider = GetSlider()) {
                    const int64_t to = static_cast<int64_t>(slider->GetPosition()) +
                                       static_cast<int64_t>(sign) * frames;
                    slider->SetPosition(static_cast<int32_t>(
                        std::clamp<int64_t>(to, slider->GetMinimum(), slider->GetMaximum())));
                }
                ResumePlayback();
            } else {
                StepFrame(sign * frames);
            }
            return true;
        }
        if (paused_) {
            StepFrame(sign);
            return true;
        }
        return false; // the slider's own step, which plays on from there
    }
    case VK_ADD:
    case VK_OEM_PLUS:
    case VK_OEM_6: // ]
        SetPlaybackRate(tolvane::SteppedRate(settings_.PlaybackRate, 1));
        return true;
    case VK_SUBTRACT:
    case VK_OEM_MINUS:
    case VK_OEM_4: // [
        SetPlaybackRate(tolvane::SteppedRate(settings_.PlaybackRate, -1));
        return true;
    case 'R':
        SetPlaybackRate(-settings_.PlaybackRate);
        return true;
    default:
        return false;
    }
}

LRESULT CMainDialog::OnSliderKey(WPARAM wParam, LPARAM) {
    return HandleKey(static_cast<UINT>(wParam), ::GetKeyState(VK_SHIFT) < 0) ? 1 : 0;
}
