// CMainDialog: the player window. A child dialog (template 206) that lays out the picture, the
// seek slider and the time label, turns the control's playback calls and the slider's moves into
// commands for the stream worker, and shows the frames the worker delivers. Windows build only.
//
// The control holds one as a member, constructed with the control's settings record (which
// outlives it), and creates it with Create(parent) from its own WM_CREATE. Every operation runs on
// the thread that owns the window; before the window exists and after it is destroyed they do
// nothing and GetPlaybackProgress returns 0. The window may be destroyed and created again on the
// same object.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "player/PlayerSettings.h"
#include "framework/Dialog.h"
#include "http/ClientMemory.h"
#include "player/PlayerEvents.h"
#include "player/PlayerLayout.h"
#include "playback/FrameQueue.h"
#include "playback/NeighbourPictures.h"
#include "player/ZoomView.h"
#include "playback/StreamContext.h"

class CAccessibleElement;
class CBitmapSlider;
class CPictureEx;
class CWinThread;
class CxStatic;

namespace tolvane {
class JpegDecoder;
}
class CFullScreenWindow;

class CMainDialog : public CDialog {
public:
    // Posted to itself: the page's events are due. They are never handed on from inside a
    // playback operation, which may run inside a call of the page's.
    static constexpr UINT kDeliverEventsMessage = WM_APP + 0x110;
    // Posted to itself: the frames beside the one on screen are to be decoded ahead, once the
    // step or the frame that changed them is on screen (a burst of steps asks once).
    static constexpr UINT kPrepareNeighboursMessage = WM_APP + 0x111;

    explicit CMainDialog(tolvane::PlayerSettings& settings);
    ~CMainDialog() override;

    // Creates the window as a modeless child of parent (CDialog::Create with template 206).

    // Plays from the event's StartFrame (script PlayEvent).
    void StartPlayback();
    // Stops fetching frames; picture, slider and label stay (script PauseEvent, slider drag).
    void PausePlayback();
    // Stops and resets slider and label; shows the event's first frame (seekToFirstFrame) or the
    // blank picture (script StopEvent).
    void StopPlayback(bool seekToFirstFrame);
    // Plays on from the frame at the slider's position (script ResumeEvent, end of a seek). At
    // the slider's end it shows the event's last frame once and stops.
    void ResumePlayback();
    // The slider's position: the index of the next frame to fetch; 0 without a window.
    int32_t GetPlaybackProgress();
    // The multiple of the event's pace to play at (script PlaybackRate, the keys): held to
    // 0.25..16 in size, negative backward; 0 and NaN change nothing. Kept in the settings record
    // across pause, seek, stop and play; while playing it takes effect at once, from the frame
    // after the one on screen. The page hears of a change (RateChanged).
    void SetPlaybackRate(double rate);
    // The settings record's rate was set (by the control): it takes effect as SetPlaybackRate's.
    void PlaybackRateChanged();
    double GetPlaybackRate() const { return settings_.PlaybackRate; }
    // Pauses (the page hears of it if it was playing) and shows the frame `count` frames from the
    // one on screen, held to the event: from the frame cache when it is there, otherwise with one
    // one-frame request (script StepFrame, the arrow keys while paused).
    void StepFrame(int32_t count);
    // The player's keys while the picture or the slider has the focus: Space plays or pauses,
    // Left and Right step while paused, Shift with them jumps 10 s, + - ] [ go through the rates,
    // R turns the direction. True when the key was taken; the rest (Home, End, the slider's own
    // moves while playing, Tab and the container's accelerators) go on as before.
    bool HandleKey(UINT key, bool shift);
    // While paused, the frames a step of one either way would show are decoded ahead, at the
    // picture's size and zoom, so the step only puts them on screen: whether those decodes are
    // done, and how many steps showed such a picture (for tests and benchmarks).
    bool NeighboursSettled() const { return !neighboursPosted_ && neighbours_.Settled(); }
    uint32_t StepsFromDecodedPictures() const { return neighbours_.Taken(); }

    // The context shared with the stream worker while the window exists, else null.
    tolvane::StreamContext* GetStreamContext() const { return streamContext_; }

    // The server's request path for the current event, starting at frameStart.
    std::u16string BuildRequestPath(uint32_t frameStart) const;
    // The time label's text for a frame index (-1: no position).
    std::u16string FormatTimeText(int32_t frameIndex) const;
    // The event's times or frame count changed: the label shows the new total at once.
    void EventValuesChanged();
    // The cookie changed: a live stream sends the new one from its next connection on, and the
    // frames cached so far are forgotten.
    void CookieChanged();
    // The container shows none of the control (a page scrolled away from it), or some again.
    // While the picture cannot be seen, frames are read and counted but not decoded or shown.
    void SetClippedAway(bool away);
    // Frames read but not shown because the picture could not be seen, since the window was made.
    uint32_t FramesUnseen() const {
        return framesUnseen_ + (streamContext_ ? streamContext_->FramesKeptUnseen.load() : 0);
    }
    // Another event or another cookie: the frames cached so far are not to be shown again.
    void ForgetFrames();

    // ---- the frame on screen (player/FrameView.cpp)

    // The time of the frame on screen in ms since 1970 UTC; 0 before the first frame.
    double CurrentFrameTime() const;
    // Seeks to the frame at or before `ms`: playing goes on from there, paused shows that frame.
    void SeekToTime(double ms);
    // The frame on screen as "data:image/jpeg;base64,..." of exactly the bytes received; empty
    // without one.
    std::string SnapshotDataUrl() const;
    // What the time label shows (0 elapsed/total, 1 local date and time, 2 both) and whether
    // the local time is drawn on the picture; the page's parameters give the first values.
    int32_t GetTimeDisplay() const { return m_hWnd ? timeDisplay_ : settings_.TimeDisplay; }
    int32_t GetTimeOverlay() const { return m_hWnd ? timeOverlay_ : settings_.TimeOverlay; }
    void SetTimeDisplay(int32_t mode, int32_t overlay);
    // The zoomed part of the frame; kept across frames and seeks.
    tolvane::ZoomView GetZoom() const { return zoom_; }
    void SetZoom(const tolvane::ZoomView& zoom);
    // Whether the picture fills the screen (only the user's input enters it).
    bool IsFullScreen() const { return fullScreen_ != nullptr; }
    // Back into the page; the control calls it before its window goes.
    void LeaveFullScreen();

    // Where the page's events go; null: nowhere (none are kept). Not owned.
    void SetEventSink(PlayerEventSink* sink) { eventSink_ = sink; }
    // The oldest event waiting, false when none is.
    bool TakeEvent(PlayerEvent* event);
    // Tells the sink again, from the message loop, if events are waiting.
    void DeliverEventsLater();

    // High contrast: the strip, slider and label in the system's colours instead of their
    // bitmaps'. The window follows the system's setting by itself, at creation and whenever the
    // container passes a change of the settings on (WM_SETTINGCHANGE).
    void ApplyHighContrast(bool on);
    bool HighContrastApplied() const { return highContrast_; }
    // The display scale (dots per inch of the window). The window takes its own at creation
    // and follows WM_DPICHANGED and WM_DPICHANGED_AFTERPARENT; the picture stays ViewWidth x
    // ViewHeight page pixels at the scale in force.
    void ApplyDpi(int32_t dpi);
    // The scale the container shows the page at (DpiOfExtent of its rectangle and extent; 0:
    // not known). Where it is larger than the window's (a zoomed page) the player is laid out at
    // it, as large as fits the monitor; full screen keeps the window's.
    void SetContainerDpi(int32_t dpi);
    // The scale the children are laid out for.
    int32_t GetDpi() const { return dpi_; }
    // Index in the event of the frame the picture shows; -1 for none (blank or not yet).
    int32_t GetShownFrame() const { return shownFrame_; }

    // The children, for the control's tests and tools; null while the window does not exist.
    CPictureEx* GetPictureView() const;
    CBitmapSlider* GetSlider() const;
    CxStatic* GetTimeLabel() const;

protected:
    bool OnInitDialog() override;

private:
    void CreateControls();
    void CreateStreamContext();
    void StartWorker();
    void SetTimeLabel(int32_t frameIndex);
    // Hidden, minimised with the container, or clipped away.
    bool PictureUnseen() const;
    // Shows the newest frame read while unseen, decoding only it.
    void ShowHeldFrame();
    // Takes the newest frame the worker kept while the picture was unseen (the slider, the
    // label and the next request follow it), and shows it at once if the picture can be seen
    // now; without one, shows the one held if it can.
    void CatchUpUnseen();
    void StopFetchingAtTheEnd();
    // Sizes the window to its template's size, grown to hold a layout (its children are placed
    // by ApplyLayout).
    void SizeToHold(const tolvane::PlayerLayout& layout);
    // The scale in force: the window's, or in the page the container's where it is larger.
    int32_t LayoutDpi() const;
    // Lays everything out again at the scale in force, for the page or for the full screen.
    void Relayout();
    void CreateAccessibility();
    void DestroyAccessibility();
    void QueueEvent(PlayerEvent::Kind kind, int32_t value = 0, double rate = 0);
    // Hands the context the rate and the event's frame count before a Play.
    void ApplyPace();
    // A frame is on screen: the slider and the label tell it, and the page hears of it.
    void MarkOnScreen(int32_t frame);
    // player/FrameSteps.cpp: shows a frame from the cache, from its picture decoded ahead when
    // there is one; it is the frame on screen then.
    void ShowCachedFrame(tolvane::FrameBlockPtr block, int32_t frame);
    // What the picture is drawn at now: its size, the zoom and the cache's generation.
    tolvane::PictureLook CurrentLook() const;
    // Paused with a frame on screen: its neighbours are decoded ahead; otherwise none are kept.
    void PrepareNeighbours();
    void PrepareNeighboursLater();
    LRESULT OnPrepareNeighbours(WPARAM wParam, LPARAM lParam);

    // player/FrameView.cpp: the frame kept for snapshots, its time, the zoom.
    void KeepShownFrame(tolvane::FrameBlockPtr block, int32_t index);
    void ForgetShownFrame();
    bool ShownFrameIsJpeg() const;
    // Decodes the frame on screen again on this thread (the zoom or the picture size changed).
    void RedrawShownFrame();
    // Decodes a JPEG frame here at the picture's size and zoom and shows it: true when shown.
    bool ShowJpegHere(const tolvane::FrameBlock& block);
    // Shows a picture decoded at the picture's size (the view's now when true); the one it
    // replaces goes back to the stream's spare, for the next decode at that size.
    bool ShowPicture(tolvane::FrameBitmap picture, int32_t width, int32_t height);
    void UpdateTimeTexts();
    // Lays the children out for a picture of width x height.
    void ApplyLayout(int32_t width, int32_t height);
    tolvane::PlayerLayout CurrentLayout(int32_t width, int32_t height) const;
    // The picture's client rectangle in this window's coordinates; empty without a picture.
    RECT PictureRect() const;

    // player/FrameInput.cpp: the user's mouse, keys and menu on the picture.
    // At a point of the screen, or from the keyboard over the picture's middle.
    void ShowContextMenu(POINT screen, bool fromKeyboard);
    void ToggleFullScreen();
    void EnterFullScreen();
    void CopyFrame();
    void SaveFrameAs();
    LRESULT OnMouseWheel(WPARAM wParam, LPARAM lParam);
    LRESULT OnLButtonDown(WPARAM wParam, LPARAM lParam);
    LRESULT OnMouseMove(WPARAM wParam, LPARAM lParam);
    LRESULT OnLButtonUp(WPARAM wParam, LPARAM lParam);
    LRESULT OnLButtonDblClk(WPARAM wParam, LPARAM lParam);
    LRESULT OnContextMenu(WPARAM wParam, LPARAM lParam);
    LRESULT OnKeyDown(WPARAM wParam, LPARAM lParam);
    LRESULT OnSysKeyDown(WPARAM wParam, LPARAM lParam);
    LRESULT OnCaptureChanged(WPARAM wParam, LPARAM lParam);

    LRESULT OnCreate(WPARAM wParam, LPARAM lParam);
    LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
    LRESULT OnFrameReady(WPARAM wParam, LPARAM lParam);
    void ShowReadyFrame(WPARAM wParam);
    // The frame at the queue's front, or `kept` (from StreamContext::TakeUnseenFrame).
    void TakeFrame(tolvane::FrameBlockPtr kept);
    LRESULT OnSliderMoved(WPARAM wParam, LPARAM lParam);
    LRESULT OnSliderMoving(WPARAM wParam, LPARAM lParam);
    LRESULT OnConnectionFailed(WPARAM wParam, LPARAM lParam);
    LRESULT OnStreamEnded(WPARAM wParam, LPARAM lParam);
    LRESULT OnDeliverEvents(WPARAM wParam, LPARAM lParam);
    LRESULT OnSysColorChange(WPARAM wParam, LPARAM lParam);
    LRESULT OnSettingChange(WPARAM wParam, LPARAM lParam);
    LRESULT OnDpiChanged(WPARAM wParam, LPARAM lParam);
    LRESULT OnDpiChangedAfterParent(WPARAM wParam, LPARAM lParam);
    LRESULT OnSliderKey(WPARAM wParam, LPARAM lParam);

    // The control's record; read at each use, so the window always sees the latest values. The
    // window writes one field of it: the playback rate, which its keys change too.
    tolvane::PlayerSettings& settings_;
    tolvane::StreamContext* streamContext_ = nullptr; // shared with the worker; released
    CWinThread* workerThread_ = nullptr;
    bool closing_ = false;
    bool skipNextAdvance_ = false;
    bool showBlankPicture_ = false;
    // The next frame shown is the event's last, asked for by a seek to the slider's end.
    bool showLastFrame_ = false;
    // Frames are being fetched (Play or Resume, until a pause, stop or the end).
    bool playing_ = false;
    // Paused with a frame on screen (a pause, a step, the end), where the arrows step frames;
    // not before the first play nor after a stop, where they move the slider as ever.
    bool paused_ = false;
    // A stop or a step is in force (until the next Play or Resume): frames read before it are
    // dropped.
    bool stopped_ = false;
    // Index in the event of the next frame to show; a lost connection asks from it.
    uint32_t nextFrame_ = 0;
    // What the control's connections keep for as long as the control lives (http/ClientMemory.h).
    std::shared_ptr<tolvane::ClientMemory> clientMemory_ =
        std::make_shared<tolvane::ClientMemory>();
    // The rate the window last acted on, to tell a change of the settings' rate.
    double rateInForce_ = 1;
    // The frame index the time label's text was made for (-1: none).
    int32_t labelIndex_ = -1;
    PlayerEventSink* eventSink_ = nullptr;
    std::deque<PlayerEvent> pendingEvents_;
    bool deliveryPosted_ = false;
    bool deliverOnReturn_ = false; // inside OnFrameReady, which hands the events on as it ends
    bool clippedAway_ = false;
    uint32_t framesUnseen_ = 0;
    tolvane::FrameBlockPtr heldFrame_; // the newest frame read while the picture was unseen
    int32_t heldIndex_ = -1;           // its index in the event
    // The frame on screen (its bytes, for snapshots) and its index in the event (-1: none).
    tolvane::FrameBlockPtr shownBlock_;
    int32_t shownFrame_ = -1;
    int32_t timeDisplay_ = 0;
    int32_t timeOverlay_ = 0;
    tolvane::ZoomView zoom_;
    std::unique_ptr<tolvane::JpegDecoder> windowDecoder_; // for redraws on this thread
    // The pictures of the frames beside the one on screen, decoded ahead while paused.
    tolvane::NeighbourPictures neighbours_;
    bool neighboursPosted_ = false;
    // A press on the picture: where, and the zoom then; a drag pans once it moves far enough.
    bool pressed_ = false;
    bool dragged_ = false;
    POINT pressAt_ = {};
    tolvane::ZoomView pressZoom_;
    int wheelRest_ = 0;        // wheel movement short of a notch
    DWORD appsMenuClosed_ = 0; // when the keyboard's menu (menu key, Shift+F10) closed
    // The full-screen window holding this one, and where this one stood in the page.
    std::unique_ptr<CFullScreenWindow> fullScreen_;
    // The last full-screen window, hidden or destroyed from outside: freed later.
    std::unique_ptr<CFullScreenWindow> retiredFullScreen_;
    HWND pageParent_ = nullptr;
    RECT pageRect_ = {};
    // The picture's size in page pixels, as the window was created, and the scale it is shown at.
    int32_t pageWidth_ = 0;
    int32_t pageHeight_ = 0;
    int32_t dpi_ = tolvane::kBaseDpi;       // in force
    int32_t windowDpi_ = tolvane::kBaseDpi; // the window's own
    int32_t containerDpi_ = 0;              // the container's, kept across windows
    SIZE templateSize_ = {};                // the window's client size as the template made it
    bool highContrast_ = false;
    // What screen readers read of the window: the whole, holding the slider, the label and the
    // picture. Held while the window exists.
    CAccessibleElement* accessible_ = nullptr;
    // The children, one for each piece of the layout, while the window exists.
    std::array<std::unique_ptr<CWnd>, tolvane::kLayoutPieceCount> children_;

    DECLARE_MESSAGE_TABLE(CMainDialog)
};
