// The player window's side of the stream: the frames the worker hands over, shown (or held
// while the picture is unseen), its notices of failures and of the end, and the page's events
// they give rise to, handed on in order outside the page's own calls.
#include "player/MainDialog.h"

#include <algorithm>
#include <climits>
#include <new>

#include "playback/PaceRule.h"
#include "player/FullScreenWindow.h"
#include "playback/StreamContext.h"
#include "player/PlaybackValues.h"
#include "player/TimeText.h"
#include "widgets/BitmapSlider.h"
#include "widgets/PictureView.h"
#include "widgets/StyledLabel.h"

using tolvane::StreamCommand;
using tolvane::StreamContext;

LRESULT CMainDialog::OnFrameReady(WPARAM wParam, LPARAM) {
    if (closing_) {
        return 0;
    }
    deliverOnReturn_ = true;
    ShowReadyFrame(wParam);
    deliverOnReturn_ = false;
    // The frame's events go to the page from here, at the end of a message of the loop's, not
    // by a message of their own: one round trip less per frame. The sink holds them back inside
    // a page call. Its handlers may destroy this window: nothing of it is touched after the call.
    if (!closing_ && eventSink_ && !pendingEvents_.empty()) {
        eventSink_->PlayerEventsDue();
    }
    return 0;
}

void CMainDialog::ShowReadyFrame(WPARAM wParam) {
    CPictureEx* view = GetPictureView();
    if (wParam == 0) {
        if (showBlankPicture_) {
            if (view && view->LoadBlankPicture()) {
                view->Present();
            }
            showBlankPicture_ = false;
            ForgetShownFrame(); // no frame on screen: nothing to copy, no time to tell
            UpdateTimeTexts();
        }
        return;
    }
    // Only the current context's frames are ours; a message left over from an earlier window
    // on this object names a context that may be gone.
    StreamContext* context = reinterpret_cast<StreamContext*>(wParam);
    if (context != streamContext_) {
        return;
    }
    if (context->Frames.Count() == 0) {
        CatchUpUnseen(); // the worker's notice while the picture is unseen
        return;
    }
    TakeFrame(nullptr);
}

void CMainDialog::CatchUpUnseen() {
    if (!streamContext_ || closing_) {
        return;
    }
    // Its bytes only to show it: while unseen they stay with the context.
    if (tolvane::FrameBlockPtr kept = streamContext_->TakeUnseenFrame(!PictureUnseen())) {
        TakeFrame(std::move(kept));
        return;
    }
    streamContext_->SetUnseen(PictureUnseen());
    ShowHeldFrame(); // seen again since the last frame came
}

void CMainDialog::TakeFrame(tolvane::FrameBlockPtr kept) {
    StreamContext* context = streamContext_;
    CPictureEx* view = GetPictureView();
    // The frame at the queue's front, or one the worker kept while the picture was unseen.
    tolvane::FrameBlock* block = kept ? kept.get() : context->Frames.Front();
    if (context->ViewIndex != 0) {
        view = nullptr; // the window has one picture view
    }
    // Frames that cannot be seen are neither decoded (the worker hears of it for the frames
    // after this one) nor shown; the newest is kept for when the picture can be seen again.
    const bool unseen = PictureUnseen();
    context->SetUnseen(unseen);
    // Frames read under an earlier command (on their way when a pause or seek came) are still
    // shown and still move the slider, but only frames of the command in force answer a
    // one-frame request or move the frame the next request starts from.
    const bool current = block->Serial == context->IssuedSerial();
    if (!current && (stopped_ || kept)) {
        // On its way when a stop came: the stop resets slider and label, and the picture is
        // the one it asked for, so this frame is neither shown nor counted. One kept unseen
        // under an earlier command: the window caught up with that command's frames before it
        // gave the next.
        if (!kept) {
            context->Frames.TakeFront();
        }
        return;
    }
    bool shown = false;
    if (unseen || kept) {
        framesUnseen_ += kept ? 0 : 1; // the worker counts those it kept
    } else if (view && block->Bitmap &&
               ShowPicture(block->Bitmap, block->BitmapWidth, block->BitmapHeight)) {
        block->Bitmap = nullptr; // the view's now
        shown = true;
    } else if (view && block->Bitmap && ShowJpegHere(*block)) {
        // Decoded for the size before the picture's last change (full screen, a wider label):
        // again here with the JPEG decoder, not the slower system one, so playback has no gap.
        shown = true;
    } else if (view && view->LoadFromBlock(static_cast<HGLOBAL>(block->Memory), block->Length)) {
        view->Present();
        shown = true;
    }
    CBitmapSlider* slider = GetSlider();
    // The frame's own index when the worker knows it: with frames passed over, or backward, the
    // slider and the label jump to the frame on screen.
    const int32_t frame = current && block->Frame >= 0 ? block->Frame : -1;
    const int32_t shownIndex = frame >= 0           ? frame
                               : current || !slider ? static_cast<int32_t>(nextFrame_)
                                                    : slider->GetPosition();
    if (shown) {
        shownFrame_ = shownIndex;
        QueueEvent(PlayerEvent::FrameShown, shownIndex);
    }
    if (showLastFrame_ && current) {
        // The event's last frame, asked for by a seek to the end: the slider stays there and
        // the label reads the full time.
        showLastFrame_ = false;
        if (slider) {
            SetTimeLabel(slider->GetMaximum());
        }
        QueueEvent(PlayerEvent::PlaybackEnded);
    } else if (skipNextAdvance_ && current) {
        skipNextAdvance_ = false;
    } else if (slider) {
        const int32_t position = slider->GetPosition();
        const int32_t counted = frame >= 0 ? frame : position;
        slider->SetPosition(counted < INT32_MAX ? counted + 1 : counted);
        const int32_t reached = slider->GetPosition();
        const bool backward = current && playing_ && context->GetPlaybackRate() < 0;
        if (current && playing_ && !backward) {
            if (frame >= 0) {
                nextFrame_ = static_cast<uint32_t>(frame);
            }
            if (nextFrame_ < UINT32_MAX) {
                ++nextFrame_;
            }
            // A connection lost from now on is asked again from the next frame to show. Set
            // before the frame leaves the queue: the worker reconnects only after that.
            context->SetRequestPath(BuildRequestPath(nextFrame_));
        } else if (backward) {
            nextFrame_ = frame > 0 ? static_cast<uint32_t>(frame - 1) : 0;
        }
        SetTimeLabel(reached);
        // The event's last frame is on screen (frame 0 backward): stop fetching, so that nothing
        // is asked again behind a slider that stands at its end.
        if (playing_ && !backward && reached > position && reached == slider->GetMaximum() &&
            reached > slider->GetMinimum()) {
            StopFetchingAtTheEnd();
        } else if (backward && frame == 0) {
            StopFetchingAtTheEnd();
        }
    }
    // Taken only now that it is shown: the worker fetches the next frame after that. The frame
    // on screen stays for a snapshot until the next one.
    const bool fromWorker = kept != nullptr;
    tolvane::FrameBlockPtr taken = fromWorker ? std::move(kept) : context->Frames.TakeFront();
    if (unseen || fromWorker) {
        heldFrame_ = std::move(taken);
        heldIndex_ = shownIndex;
        if (!unseen) {
            ShowHeldFrame(); // seen again: only the newest frame is decoded, here
        }
    } else {
        heldFrame_.reset();
        if (shown) {
            KeepShownFrame(std::move(taken), shownIndex);
        }
    }
    if (shown && !playing_) {
        PrepareNeighboursLater(); // a step's frame, or one that came after a pause
    }
}

bool CMainDialog::PictureUnseen() const {
    // Full screen, the page's clipping of the control does not hide the picture.
    if (fullScreen_) {
        return ::IsIconic(fullScreen_->GetSafeHwnd()) != FALSE;
    }
    return clippedAway_ || !::IsWindowVisible(m_hWnd) || ::IsIconic(::GetAncestor(m_hWnd, GA_ROOT));
}

void CMainDialog::SetClippedAway(bool away) {
    clippedAway_ = away;
    if (streamContext_) {
        streamContext_->SetUnseen(PictureUnseen());
    }
    if (!away) {
        CatchUpUnseen();
        ShowHeldFrame();
        PrepareNeighboursLater(); // none are decoded while the picture cannot be seen
    }
}

void CMainDialog::ShowHeldFrame() {
    CPictureEx* view = GetPictureView();
    if (!heldFrame_ || !view || PictureUnseen()) {
        return;
    }
    tolvane::FrameBlockPtr block = std::move(heldFrame_);
    if (!block->Memory) {
        // Kept by the worker while unseen: its bytes are the context's (or, once it kept a
        // later one, gone: the next frame read shows).
        block.reset(streamContext_ ? streamContext_->MakeUnseenBlock(heldIndex_) : nullptr);
        if (!block) {
            return;
        }
    }
    bool shown = false;
    if (block->Bitmap && ShowPicture(block->Bitmap, block->BitmapWidth, block->BitmapHeight)) {
        block->Bitmap = nullptr; // the view's now
        shown = true;
    }
    // It is the frame on screen now, for a snapshot and its time; a JPEG the worker did not
    // decode is decoded here as the zoom wants it.
    KeepShownFrame(std::move(block), heldIndex_);
    if (shown) {
        return;
    }
    if (ShownFrameIsJpeg()) {
        RedrawShownFrame();
    } else if (view->LoadFromBlock(static_cast<HGLOBAL>(shownBlock_->Memory),
                                   shownBlock_->Length)) {
        view->Present();
    }
}

LRESULT CMainDialog::OnConnectionFailed(WPARAM wParam, LPARAM lParam) {
    if (!closing_ && streamContext_ && reinterpret_cast<StreamContext*>(wParam) == streamContext_) {
        QueueEvent(PlayerEvent::ConnectionFailed, static_cast<int32_t>(lParam));
    }
    return 0;
}

LRESULT CMainDialog::OnStreamEnded(WPARAM wParam, LPARAM lParam) {
    StreamContext* context = reinterpret_cast<StreamContext*>(wParam);
    if (closing_ || !context || context != streamContext_) {
        return 0;
    }
    // The last frames kept while unseen come first: the end may be on screen by now, and told.
    CatchUpUnseen();
    // An end reported under a command that has since been replaced is not this playback's.
    if (static_cast<uint32_t>(lParam) != context->IssuedSerial()) {
        return 0;
    }
    playing_ = false;
    paused_ = true;
    QueueEvent(PlayerEvent::PlaybackEnded);
    PrepareNeighboursLater();
    return 0;
}

void CMainDialog::QueueEvent(PlayerEvent::Kind kind, int32_t value, double rate) {
    if (closing_ || !eventSink_ || !m_hWnd) {
        return;
    }
    PlayerEvent event;
    event.kind = kind;
    event.value = value;
    event.rate = rate;
    pendingEvents_.push_back(event);
    if (!deliverOnReturn_) {
        DeliverEventsLater();
    }
}

bool CMainDialog::TakeEvent(PlayerEvent* event) {
    if (closing_ || pendingEvents_.empty()) {
        return false;
    }
    *event = pendingEvents_.front();
    pendingEvents_.pop_front();
    return true;
}

void CMainDialog::DeliverEventsLater() {
    if (!deliveryPosted_ && !pendingEvents_.empty() && m_hWnd && !closing_) {
        deliveryPosted_ = ::PostMessageW(m_hWnd, kDeliverEventsMessage, 0, 0) != FALSE;
    }
}

LRESULT CMainDialog::OnDeliverEvents(WPARAM, LPARAM) {
    deliveryPosted_ = false;
    if (!closing_ && eventSink_ && !pendingEvents_.empty()) {
        // The sink's handlers run the page's code, which may destroy the control and this
        // window with it: nothing of this object is touched after the call.
        eventSink_->PlayerEventsDue();
    }
    return 0;
}
