// CMainDialog: the player window. A child dialog (template 206) that lays out the picture, the
// seek slider and the time label, turns the control's playback calls and the slider's moves into
// commands for the stream worker, and shows the frames the worker delivers. Windows build only.
//
// The control holds one as a member, constructed with the control's settings slot, and creates it
// with Create(parent) from its own WM_CREATE. Every operation runs on the thread that owns the
// window; before the window exists and after it is destroyed they do nothing and
// GetPlaybackProgress returns 0. The window may be destroyed and created again on the same object.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "control/PlayerSettings.h"
#include "framework/Dialog.h"

class CBitmapSlider;
class CPictureEx;
class CWinThread;
class CxStatic;

namespace tolvane {
class StreamContext;
}

class CMainDialog : public CDialog {
public:
    explicit CMainDialog(tolvane::PlayerSettingsSlot& settingsSlot);
    ~CMainDialog() override;

    // Creates the window as a modeless child of parent (CDialog::Create with template 206).

    // Plays from the event's StartFrame (script PlayEvent).
    void StartPlayback();
    // Stops fetching frames; picture, slider and label stay (script PauseEvent, slider drag).
    void PausePlayback();
    // Stops and resets slider and label; shows the event's first frame (seekToFirstFrame) or the
    // blank picture (script StopEvent).
    void StopPlayback(bool seekToFirstFrame);
    // Plays on from the frame at the slider's position (script ResumeEvent, end of a seek).
    void ResumePlayback();
    // The slider's position: the index of the next frame to fetch; 0 without a window.
    int32_t GetPlaybackProgress();

    // The context shared with the stream worker while the window exists, else null. The control
    // hands it a new cookie with SetCookie.
    tolvane::StreamContext* GetStreamContext() const { return streamContext; }

    // The server's request path for the current event, starting at frameStart.
    std::u16string BuildRequestPath(int32_t frameStart) const;
    // The time label's text for a frame index (-1: no position).
    std::u16string FormatTimeText(int32_t frameIndex) const;

    // The children, for the control's tests and tools; null while the window does not exist.
    CPictureEx* GetPictureView() const { return pictureViews[0].get(); }
    CBitmapSlider* GetSlider() const { return slider.get(); }
    CxStatic* GetTimeLabel() const { return timeLabel.get(); }

protected:
    bool OnInitDialog() override;

private:
    void CreateControls();
    void CreateStreamContext();
    void StartWorker();
    const tolvane::PlayerSettings& Settings() const;

    LRESULT OnCreate(WPARAM wParam, LPARAM lParam);
    LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
    LRESULT OnFrameReady(WPARAM wParam, LPARAM lParam);
    LRESULT OnSliderMoved(WPARAM wParam, LPARAM lParam);
    LRESULT OnSliderMoving(WPARAM wParam, LPARAM lParam);

    tolvane::StreamContext* streamContext =
        nullptr; // shared with the worker; released, not deleted
    std::unique_ptr<CPictureEx> pictureViews[1];
    CWinThread* workerThread = nullptr;
    bool closing = false;
    bool skipNextAdvance = false;
    bool showBlankPicture = false;
    // The control's slot; the record is looked up through it at each use, so the window never
    // holds on to a record the control has already released.
    tolvane::PlayerSettingsSlot& settingsSlot;
    std::unique_ptr<CxStatic> leftBorder;
    std::unique_ptr<CxStatic> rightBorder;
    std::unique_ptr<CxStatic> bottomBorder;
    std::unique_ptr<CxStatic> bottomLeftCorner;
    std::unique_ptr<CxStatic> bottomRightCorner;
    std::unique_ptr<CxStatic> timeLabel;
    std::unique_ptr<CxStatic> bottomBar;
    std::unique_ptr<CxStatic> sliderLeftCap;
    std::unique_ptr<CxStatic> sliderRightCap;
    std::unique_ptr<CBitmapSlider> slider;

    DECLARE_MESSAGE_TABLE(CMainDialog)
};
