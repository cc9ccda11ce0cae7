#include "player/MainDialog.h"

#include <algorithm>
#include <climits>
#include <new>

#include "framework/WinThread.h"
#include "player/FullScreenWindow.h"
#include "playback/PaceRule.h"
#include "player/PlaybackValues.h"
#include "player/PlayerLayout.h"
#include "player/SystemDisplay.h"
#include "player/TimeText.h"
#include "res/player_res.h"
#include "res/widgets_res.h"
#include "playback/StreamContext.h"
#include "playback/StreamWorker.h"
#include "widgets/BitmapSlider.h"
#include "widgets/PictureView.h"
#include "widgets/StyledLabel.h"

using tolvane::StreamCommand;
using tolvane::StreamContext;

namespace {

constexpr DWORD kSimpleStyle = WS_CHILD | WS_VISIBLE | SS_SIMPLE;                 // 0x5000000B
constexpr DWORD kPlainStyle = WS_CHILD | WS_VISIBLE;                              // 0x50000000
constexpr DWORD kLabelStyle = WS_CHILD | WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE; // 0x50000201
// The slider is the window's one stop of the Tab key.
constexpr DWORD kSliderStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | SS_NOTIFY; // 0x50010100

RECT ToRect(const tolvane::LayoutRect& r) {
    return RECT{r.left, r.top, r.right, r.bottom};
}

// The decoration labels and their bitmaps; the picture, the time label and the slider are made
// apart.
struct Decoration {
    tolvane::LayoutPiece piece;
    DWORD style;
    UINT bitmap;
    UINT id;
};
constexpr Decoration kDecorations[] = {
    {tolvane::kBottomBar, kSimpleStyle, IDB_BOTTOM_BAR, 0},
    {tolvane::kLeftBorder, kPlainStyle, IDB_SIDE_BORDER, 0},
    {tolvane::kRightBorder, kPlainStyle, IDB_SIDE_BORDER, 0},
    {tolvane::kBottomLeftCorner, kPlainStyle, IDB_BOTTOM_LEFT_CORNER, 0},
    {tolvane::kBottomBorder, kPlainStyle, IDB_BOTTOM_BORDER, 0},
    {tolvane::kBottomRightCorner, kPlainStyle, IDB_BOTTOM_RIGHT_CORNER, 0},
    {tolvane::kTimeLabel, kLabelStyle, IDB_TIME_BAR, IDC_TIME_LABEL},
    {tolvane::kSliderLeftCap, kPlainStyle, IDB_SLIDER_LEFT_CAP, 0},
    {tolvane::kSliderRightCap, kPlainStyle, IDB_SLIDER_RIGHT_CAP, 0},
};

// Creates one decoration label with its bitmap. A label that cannot be made or loaded is left
// blank; the window goes on without it.
std::unique_ptr<CxStatic> MakeLabel(CWnd* parent, const Decoration& d,
                                    const tolvane::LayoutRect& rect) {
    auto label = std::make_unique<CxStatic>();
    if (label->Create(L"", d.style, ToRect(rect), parent, d.id)) {
        label->LoadLabelBitmap(d.bitmap);
    }
    return label;
}

} // namespace

BEGIN_MESSAGE_TABLE(CMainDialog, CDialog)
    ON_MESSAGE(WM_CREATE, OnCreate)
    ON_MESSAGE(WM_DESTROY, OnDestroy)
    ON_MESSAGE(tolvane::WM_FRAME_READY, OnFrameReady)
    ON_MESSAGE(WM_SLIDER_MOVED, OnSliderMoved)
    ON_MESSAGE(WM_SLIDER_MOVING, OnSliderMoving)
    ON_MESSAGE(tolvane::WM_CONNECTION_FAILED, OnConnectionFailed)
    ON_MESSAGE(tolvane::WM_STREAM_ENDED, OnStreamEnded)
    ON_MESSAGE(kDeliverEventsMessage, OnDeliverEvents)
    ON_MESSAGE(kPrepareNeighboursMessage, OnPrepareNeighbours)
    ON_MESSAGE(WM_MOUSEWHEEL, OnMouseWheel)
    ON_MESSAGE(WM_LBUTTONDOWN, OnLButtonDown)
    ON_MESSAGE(WM_MOUSEMOVE, OnMouseMove)
    ON_MESSAGE(WM_LBUTTONUP, OnLButtonUp)
    ON_MESSAGE(WM_LBUTTONDBLCLK, OnLButtonDblClk)
    ON_MESSAGE(WM_CONTEXTMENU, OnContextMenu)
    ON_MESSAGE(WM_KEYDOWN, OnKeyDown)
    ON_MESSAGE(WM_SYSKEYDOWN, OnSysKeyDown)
    ON_MESSAGE(WM_CAPTURECHANGED, OnCaptureChanged)
    ON_MESSAGE(WM_SYSCOLORCHANGE, OnSysColorChange)
    ON_MESSAGE(WM_SETTINGCHANGE, OnSettingChange)
    ON_MESSAGE(WM_DPICHANGED, OnDpiChanged)
    ON_MESSAGE(WM_DPICHANGED_AFTERPARENT, OnDpiChangedAfterParent)
    ON_MESSAGE(WM_SLIDER_KEY, OnSliderKey)
END_MESSAGE_TABLE()

CMainDialog::CMainDialog(tolvane::PlayerSettings& settings)
    : CDialog(IDD_MAINDIALOG), settings_(settings) {}

CMainDialog::~CMainDialog() {
    // Destroy the window while OnDestroy is still this class's, so the worker is told to quit.
    LeaveFullScreen();
    if (m_hWnd) {
        DestroyWindow();
    }
}

CPictureEx* CMainDialog::GetPictureView() const {
    return static_cast<CPictureEx*>(children_[tolvane::kPicture].get());
}

CBitmapSlider* CMainDialog::GetSlider() const {
    return static_cast<CBitmapSlider*>(children_[tolvane::kSlider].get());
}

CxStatic* CMainDialog::GetTimeLabel() const {
    return static_cast<CxStatic*>(children_[tolvane::kTimeLabel].get());
}

std::u16string CMainDialog::BuildRequestPath(uint32_t frameStart) const {
    return tolvane::BuildRequestPath(settings_, frameStart);
}

std::u16string CMainDialog::FormatTimeText(int32_t frameIndex) const {
    return tolvane::FormatTimeText(settings_, frameIndex);
}

void CMainDialog::SetTimeLabel(int32_t frameIndex) {
    labelIndex_ = frameIndex;
    UpdateTimeTexts();
}

void CMainDialog::EventValuesChanged() {
    SetTimeLabel(labelIndex_);
}

void CMainDialog::CookieChanged() {
    if (streamContext_) {
        streamContext_->SetCookie(settings_.Cookie);
    }
    ForgetFrames(); // frames read with another login are not shown again
}

void CMainDialog::ForgetFrames() {
    if (streamContext_) {
        streamContext_->Cache.Clear();
    }
    neighbours_.Clear();
}

void CMainDialog::ApplyPace() {
    streamContext_->SetPlaybackRate(settings_.PlaybackRate);
    streamContext_->SetEventFrames(tolvane::SliderMaximum(settings_));
}

LRESULT CMainDialog::OnCreate(WPARAM, LPARAM) {
    return Default() == -1 ? -1 : 0;
}

bool CMainDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    // A window created again on the same object starts afresh.
    closing_ = false;
    skipNextAdvance_ = false;
    showBlankPicture_ = false;
    showLastFrame_ = false;
    playing_ = false;
    paused_ = false;
    stopped_ = false;
    nextFrame_ = 0;
    labelIndex_ = -1;
    shownFrame_ = -1;
    rateInForce_ = settings_.PlaybackRate;
    pendingEvents_.clear();
    deliveryPosted_ = false;
    neighboursPosted_ = false;
    deliverOnReturn_ = false;
    framesUnseen_ = 0;
    heldFrame_.reset();
    shownBlock_.reset();
    shownFrame_ = -1;
    timeDisplay_ = settings_.TimeDisplay;
    timeOverlay_ = settings_.TimeOverlay;
    pressed_ = false;
    wheelRest_ = 0;
    CreateControls();
    CreateStreamContext();
    StartWorker();
    // The container gives the focus (a click, Tab into the control); a page that loads takes
    // none from whatever the user is in.
    return false;
}

void CMainDialog::CreateControls() {
    const tolvane::PlayerSettings& s = settings_;
    pageWidth_ = s.ViewWidth;
    pageHeight_ = s.ViewHeight;
    windowDpi_ = tolvane::WindowDpi(m_hWnd);
    dpi_ = LayoutDpi();
    const tolvane::PlayerLayout layout = CurrentLayout(tolvane::ScaleToDpi(pageWidth_, dpi_),
                                                       tolvane::ScaleToDpi(pageHeight_, dpi_));
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    templateSize_ = SIZE{client.right, client.bottom};
    SizeToHold(layout);

    // Made in the layout's order, which is also the order of the children on the screen.
    auto picture = std::make_unique<CPictureEx>();
    picture->Create(L"", kSimpleStyle, ToRect(layout[tolvane::kPicture]), this, IDC_PICTURE);
    picture->SetDisplaySize(layout.width, layout.height);
    picture->SetDpi(dpi_);
    children_[tolvane::kPicture] = std::move(picture);

    for (const Decoration& d : kDecorations) {
        children_[d.piece] = MakeLabel(this, d, layout[d.piece]);
    }
    CxStatic* timeLabel = GetTimeLabel();
    timeLabel->SetLabelTextColor(RGB(255, 255, 255));
    timeLabel->SetLabelFont(L"Arial", tolvane::ScaleToDpi(14, dpi_), 400);
    SetTimeLabel(-1);

    auto slider = std::make_unique<CBitmapSlider>();
    slider->Create(L"", kSliderStyle, ToRect(layout[tolvane::kSlider]), this, IDC_SLIDER);
    slider->LoadChannelBitmap();
    slider->LoadThumbBitmap();
    slider->SetDpi(dpi_);
    slider->SetBounds(0, 100);
    slider->SetPosition(0);
    // Shown only while the keyboard is used on it.
    slider->EnableFocusRect(true);
    children_[tolvane::kSlider] = std::move(slider);

    ApplyHighContrast(tolvane::HighContrastOn());
    CreateAccessibility();
}

void CMainDialog::CreateStreamContext() {
    const tolvane::PlayerSettings& s = settings_;
    streamContext_ = new StreamContext(m_hWnd, 0);
    streamContext_->SetHost(s.IPAddress);
    streamContext_->SetPort(s.Port);
    streamContext_->SetSecure(s.Secure != 0);
    streamContext_->SetCredentials(s.UserName, s.Password);
    streamContext_->SetCookie(s.Cookie);
    streamContext_->SetRequestPath(BuildRequestPath(0));
    streamContext_->SetServerAllowed(s.ServerAllowed);
    streamContext_->SetClientMemory(clientMemory_); // logins and the budget outlive the window
    // JPEG frames are decoded by the worker straight to the picture's size, so this thread only
    // puts them on screen.
    if (const CPictureEx* view = GetPictureView()) {
        streamContext_->SetDecodeSize(view->GetDisplayWidth(), view->GetDisplayHeight());
    }
    // A window made again keeps the zoom the page or the user chose.
    streamContext_->SetDecodeRegion(tolvane::RegionOf(zoom_));
}

void CMainDialog::StartWorker() {
    // The worker's share of the context is taken before it can run, and handed back at once if
    // it never does, so the context never waits for a worker that does not exist.
    streamContext_->AttachWorker();
    workerThread_ = AfxBeginThread(&tolvane::StreamWorkerThreadProc, streamContext_,
                                   THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    if (!workerThread_) {
        streamContext_->DetachWorker();
        return;
    }
    workerThread_->m_bAutoDelete = false;
    workerThread_->ResumeThread();
}

LRESULT CMainDialog::OnDestroy(WPARAM, LPARAM) {
    Default();
    closing_ = true;
    pendingEvents_.clear(); // nothing reaches the page once destruction has begun
    if (streamContext_) {
        streamContext_->IssueCommand(StreamCommand::Quit);
    }
    if (workerThread_) {
        if (::WaitForSingleObject(workerThread_->m_hThread, 1000) == WAIT_OBJECT_0) {
            delete workerThread_;
        } else {
            // Still blocked somewhere: the thread object goes with the thread, and the context
            // with the last of its two holders.
            workerThread_->Abandon();
        }
        workerThread_ = nullptr;
    }
    if (streamContext_) {
        streamContext_->Release();
        streamContext_ = nullptr;
    }
    heldFrame_.reset();
    ForgetShownFrame();
    neighbours_.Clear();
    windowDecoder_.reset();
    retiredFullScreen_.reset();
    DestroyAccessibility();
    for (std::unique_ptr<CWnd>& child : children_) {
        child.reset();
    }
    return 0;
}

void CMainDialog::StartPlayback() {
    if (!streamContext_) {
        return;
    }
    const tolvane::PlayerSettings& s = settings_;
    const bool backward = s.PlaybackRate < 0;
    nextFrame_ = tolvane::RequestStartFrame(s);
    if (backward && s.StartFrame == 0) {
        // Backward from the end.
        nextFrame_ = static_cast<uint32_t>(std::max(0, tolvane::SliderMaximum(s) - 1));
    }
    showLastFrame_ = false;
    playing_ = true;
    paused_ = false;
    stopped_ = false;
    neighbours_.Clear(); // decoded for a pause; playback decodes its own
    streamContext_->SetRequestPath(BuildRequestPath(nextFrame_));
    streamContext_->SetFrameInterval(
        tolvane::ComputeFrameInterval(s, streamContext_->GetFrameInterval()));
    ApplyPace();
    streamContext_->IssueCommand(StreamCommand::Play);
    if (CBitmapSlider* slider = GetSlider()) {
        slider->SetBounds(0, tolvane::SliderMaximum(s));
        slider->SetPosition(
            backward ? static_cast<int32_t>(std::min<uint32_t>(nextFrame_, INT32_MAX - 1)) + 1
                     : tolvane::StartSliderPosition(s));
    }
    // The page may have set the event's times only now: the total follows at once.
    SetTimeLabel(labelIndex_);
}

void CMainDialog::PausePlayback() {
    if (!streamContext_) {
        return;
    }
    CatchUpUnseen(); // the pause keeps the newest frame read as the one on screen
    streamContext_->IssueCommand(StreamCommand::Pause);
    if (playing_) {
        playing_ = false;
        paused_ = true;
        QueueEvent(PlayerEvent::PlaybackPaused);
        PrepareNeighboursLater();
    }
}

// The end is on screen: the worker stops, and the page hears of the end, not of a pause.
void CMainDialog::StopFetchingAtTheEnd() {
    playing_ = false;
    paused_ = true;
    if (streamContext_) {
        streamContext_->IssueCommand(StreamCommand::Pause);
    }
    QueueEvent(PlayerEvent::PlaybackEnded);
}

void CMainDialog::StopPlayback(bool seekToFirstFrame) {
    if (!streamContext_) {
        return;
    }
    streamContext_->SetRequestPath(BuildRequestPath(0));
    nextFrame_ = 0;
    playing_ = false;
    paused_ = false;
    stopped_ = true;
    showLastFrame_ = false;
    neighbours_.Clear();
    if (seekToFirstFrame) {
        skipNextAdvance_ = true;
        streamContext_->IssueCommand(StreamCommand::ShowFirstFrame);
    } else {
        streamContext_->IssueCommand(StreamCommand::Stop);
        showBlankPicture_ = true;
        ::PostMessageW(m_hWnd, tolvane::WM_FRAME_READY, 0, 0);
    }
    if (CBitmapSlider* slider = GetSlider()) {
        slider->SetBounds(0, tolvane::SliderMaximum(settings_));
        slider->SetPosition(0);
    }
    SetTimeLabel(-1);
}

void CMainDialog::ResumePlayback() {
    if (!streamContext_) {
        return;
    }
    CatchUpUnseen(); // it plays on from the newest frame read
    const int32_t position = GetPlaybackProgress();
    const CBitmapSlider* slider = GetSlider();
    stopped_ = false;
    neighbours_.Clear();
    ApplyPace();
    if (settings_.PlaybackRate < 0) {
        // Backward from the frame before the one on screen (the slider stands one past it); from
        // the slider's start, backward from the event's end.
        const int32_t from = position >= 2
                                 ? position - 2
                                 : (position == 0 && slider ? slider->GetMaximum() - 1 : -1);
        showLastFrame_ = false;
        if (from < 0) {
            playing_ = false;
            paused_ = true;
            streamContext_->IssueCommand(StreamCommand::Pause);
            QueueEvent(PlayerEvent::PlaybackEnded); // frame 0 is on screen already
            return;
        }
        nextFrame_ = from;
        playing_ = true;
        paused_ = false;
        streamContext_->SetRequestPath(BuildRequestPath(from));
        streamContext_->IssueCommand(StreamCommand::Play);
        return;
    }
    if (slider && position == slider->GetMaximum() && position > slider->GetMinimum()) {
        // The slider's end stands for the event's last frame: one request for it, then stop.
        nextFrame_ = static_cast<uint32_t>(position - 1);
        showLastFrame_ = true;
        skipNextAdvance_ = false;
        playing_ = false;
        paused_ = true;
        streamContext_->SetRequestPath(BuildRequestPath(nextFrame_));
        streamContext_->IssueCommand(StreamCommand::ShowFirstFrame);
        return;
    }
    nextFrame_ = static_cast<uint32_t>(position);
    showLastFrame_ = false;
    playing_ = true;
    paused_ = false;
    streamContext_->SetRequestPath(BuildRequestPath(nextFrame_));
    streamContext_->IssueCommand(StreamCommand::Play);
}

int32_t CMainDialog::GetPlaybackProgress() {
    CBitmapSlider* slider = GetSlider();
    if (!slider) {
        return 0;
    }
    // A frame the worker kept while the picture is unseen counts as ever: the slider stands one
    // past it once the window takes it.
    int32_t frame = -1;
    uint32_t serial = 0;
    if (streamContext_ && streamContext_->PeekUnseenFrame(&frame, &serial) &&
        serial == streamContext_->IssuedSerial() && frame < INT32_MAX) {
        return std::clamp(frame + 1, slider->GetMinimum(), slider->GetMaximum());
    }
    return slider->GetPosition();
}

LRESULT CMainDialog::OnSliderMoving(WPARAM, LPARAM) {
    PausePlayback();
    return 0;
}

LRESULT CMainDialog::OnSliderMoved(WPARAM, LPARAM lParam) {
    // The notice is posted: a frame that came before it has moved the slider to that frame since,
    // and the user's choice is the position the notice carries.
    if (CBitmapSlider* slider = GetSlider()) {
        slider->SetPosition(static_cast<int32_t>(lParam));
    }
    ResumePlayback();
    return 0;
}
