#include "player/MainDialog.h"

#include <algorithm>
#include <climits>
#include <new>

#include "framework/WinThread.h"
#include "player/PlaybackValues.h"
#include "player/PlayerLayout.h"
#include "player/TimeText.h"
#include "res/player_res.h"
#include "res/widgets_res.h"
#include "stream/StreamContext.h"
#include "stream/StreamWorker.h"
#include "widgets/BitmapSlider.h"
#include "widgets/PictureView.h"
#include "widgets/StyledLabel.h"

using tolvane::StreamCommand;
using tolvane::StreamContext;

namespace {

constexpr DWORD kSimpleStyle = WS_CHILD | WS_VISIBLE | SS_SIMPLE;                 // 0x5000000B
constexpr DWORD kPlainStyle = WS_CHILD | WS_VISIBLE;                              // 0x50000000
constexpr DWORD kLabelStyle = WS_CHILD | WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE; // 0x50000201
constexpr DWORD kSliderStyle = WS_CHILD | WS_VISIBLE | SS_NOTIFY;                 // 0x50000100

const wchar_t* Wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

RECT ToRect(const tolvane::LayoutRect& r) {
    return RECT{r.left, r.top, r.right, r.bottom};
}

// Creates one decoration label with its bitmap. A label that cannot be made or loaded is left
// blank; the window goes on without it.
std::unique_ptr<CxStatic> MakeLabel(CWnd* parent, const tolvane::PlayerLayout& layout,
                                    tolvane::LayoutPiece piece, DWORD style, UINT bitmap) {
    auto label = std::make_unique<CxStatic>();
    if (label->Create(L"", style, ToRect(layout[piece]), parent, 0)) {
        label->LoadLabelBitmap(bitmap);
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
END_MESSAGE_TABLE()

CMainDialog::CMainDialog(tolvane::PlayerSettingsSlot& slot)
    : CDialog(IDD_MAINDIALOG), settingsSlot(slot) {
    tolvane::GetPlayerSettings(settingsSlot);
}

CMainDialog::~CMainDialog() {
    // Destroy the window while OnDestroy is still this class's, so the worker is told to quit.
    if (m_hWnd) {
        DestroyWindow();
    }
}

const tolvane::PlayerSettings& CMainDialog::Settings() const {
    return tolvane::GetPlayerSettings(settingsSlot);
}

std::u16string CMainDialog::BuildRequestPath(int32_t frameStart) const {
    return tolvane::BuildRequestPath(Settings(), frameStart);
}

std::u16string CMainDialog::FormatTimeText(int32_t frameIndex) const {
    return tolvane::FormatTimeText(Settings(), frameIndex);
}

LRESULT CMainDialog::OnCreate(WPARAM, LPARAM) {
    return Default() == -1 ? -1 : 0;
}

bool CMainDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    // A window created again on the same object starts afresh.
    closing = false;
    skipNextAdvance = false;
    showBlankPicture = false;
    CreateControls();
    CreateStreamContext();
    StartWorker();
    return true;
}

void CMainDialog::CreateControls() {
    const tolvane::PlayerSettings& s = Settings();
    const tolvane::PlayerLayout layout = tolvane::ComputePlayerLayout(s.ViewWidth, s.ViewHeight);

    // The template's size is in dialog units, so its pixels follow the dialog font; a picture
    // large enough (640 x 480 with a small dialog font) would have the control strip cut off.
    // The window then grows to hold its children, and otherwise keeps the template's size.
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    LONG needWidth = 0;
    LONG needHeight = 0;
    for (const tolvane::LayoutRect& r : layout.rects) {
        needWidth = std::max<LONG>(needWidth, r.right);
        needHeight = std::max<LONG>(needHeight, r.bottom);
    }
    if (client.right < needWidth || client.bottom < needHeight) {
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, std::max(client.right, needWidth),
                       std::max(client.bottom, needHeight),
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    pictureViews[0] = std::make_unique<CPictureEx>();
    pictureViews[0]->Create(L"", kSimpleStyle, ToRect(layout[tolvane::kPicture]), this, 0);
    pictureViews[0]->SetDisplaySize(layout.width, layout.height);

    bottomBar = MakeLabel(this, layout, tolvane::kBottomBar, kSimpleStyle, IDB_BOTTOM_BAR);
    leftBorder = MakeLabel(this, layout, tolvane::kLeftBorder, kPlainStyle, IDB_SIDE_BORDER);
    rightBorder = MakeLabel(this, layout, tolvane::kRightBorder, kPlainStyle, IDB_SIDE_BORDER);
    bottomLeftCorner =
        MakeLabel(this, layout, tolvane::kBottomLeftCorner, kPlainStyle, IDB_BOTTOM_LEFT_CORNER);
    bottomBorder = MakeLabel(this, layout, tolvane::kBottomBorder, kPlainStyle, IDB_BOTTOM_BORDER);
    bottomRightCorner =
        MakeLabel(this, layout, tolvane::kBottomRightCorner, kPlainStyle, IDB_BOTTOM_RIGHT_CORNER);

    timeLabel = MakeLabel(this, layout, tolvane::kTimeLabel, kLabelStyle, IDB_TIME_BAR);
    timeLabel->SetLabelTextColor(RGB(255, 255, 255));
    timeLabel->SetLabelFont(L"Arial", 14, 400);
    timeLabel->SetLabelText(Wide(FormatTimeText(-1)));

    sliderLeftCap =
        MakeLabel(this, layout, tolvane::kSliderLeftCap, kPlainStyle, IDB_SLIDER_LEFT_CAP);
    sliderRightCap =
        MakeLabel(this, layout, tolvane::kSliderRightCap, kPlainStyle, IDB_SLIDER_RIGHT_CAP);

    slider = std::make_unique<CBitmapSlider>();
    slider->Create(L"", kSliderStyle, ToRect(layout[tolvane::kSlider]), this, 0);
    slider->LoadChannelBitmap();
    slider->LoadThumbBitmap();
    slider->SetBounds(0, 100);
    slider->SetPosition(0);
    slider->EnableFocusRect(false);
}

void CMainDialog::CreateStreamContext() {
    const tolvane::PlayerSettings& s = Settings();
    streamContext = new StreamContext(m_hWnd, s.IPAddress, s.Port, BuildRequestPath(0), s.UserName,
                                      s.Password, s.Cookie, 0, s.Secure != 0);
    // JPEG frames are decoded by the worker straight to the picture's size, so this thread only
    // puts them on screen.
    if (const CPictureEx* view = pictureViews[0].get()) {
        streamContext->DecodeWidth = view->GetDisplayWidth();
        streamContext->DecodeHeight = view->GetDisplayHeight();
    }
}

void CMainDialog::StartWorker() {
    // The worker's share of the context is taken before it can run, and handed back at once if
    // it never does, so the context never waits for a worker that does not exist.
    streamContext->AttachWorker();
    workerThread = AfxBeginThread(&tolvane::StreamWorkerThreadProc, streamContext,
                                  THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    if (!workerThread) {
        streamContext->DetachWorker();
        return;
    }
    workerThread->m_bAutoDelete = false;
    workerThread->ResumeThread();
}

LRESULT CMainDialog::OnDestroy(WPARAM, LPARAM) {
    Default();
    closing = true;
    if (streamContext) {
        streamContext->IssueCommand(StreamCommand::Quit);
    }
    if (workerThread) {
        if (::WaitForSingleObject(workerThread->m_hThread, 1000) == WAIT_OBJECT_0) {
            delete workerThread;
        } else {
            // Still blocked somewhere: the thread object goes with the thread, and the context
            // with the last of its two holders.
            workerThread->Abandon();
        }
        workerThread = nullptr;
    }
    if (streamContext) {
        streamContext->Release();
        streamContext = nullptr;
    }
    pictureViews[0].reset();
    slider.reset();
    timeLabel.reset();
    bottomBar.reset();
    sliderLeftCap.reset();
    sliderRightCap.reset();
    leftBorder.reset();
    rightBorder.reset();
    bottomLeftCorner.reset();
    bottomBorder.reset();
    bottomRightCorner.reset();
    return 0;
}

void CMainDialog::StartPlayback() {
    if (!streamContext) {
        return;
    }
    const tolvane::PlayerSettings& s = Settings();
    streamContext->SetRequestPath(BuildRequestPath(static_cast<int32_t>(s.StartFrame)));
    streamContext->FrameInterval =
        tolvane::ComputeFrameInterval(s, streamContext->FrameInterval.load());
    streamContext->IssueCommand(StreamCommand::Play);
    if (slider) {
        slider->SetBounds(0, tolvane::SliderMaximum(s));
        slider->SetPosition(tolvane::StartSliderPosition(s));
    }
}

void CMainDialog::PausePlayback() {
    if (streamContext) {
        streamContext->IssueCommand(StreamCommand::Pause);
    }
}

void CMainDialog::StopPlayback(bool seekToFirstFrame) {
    if (!streamContext) {
        return;
    }
    streamContext->SetRequestPath(BuildRequestPath(0));
    if (seekToFirstFrame) {
        skipNextAdvance = true;
        streamContext->IssueCommand(StreamCommand::ShowFirstFrame);
    } else {
        streamContext->IssueCommand(StreamCommand::Stop);
        showBlankPicture = true;
        ::PostMessageW(m_hWnd, tolvane::WM_FRAME_READY, 0, 0);
    }
    if (slider) {
        slider->SetBounds(0, tolvane::SliderMaximum(Settings()));
        slider->SetPosition(0);
    }
    if (timeLabel) {
        timeLabel->SetLabelText(Wide(FormatTimeText(-1)));
    }
}

void CMainDialog::ResumePlayback() {
    if (!streamContext) {
        return;
    }
    streamContext->SetRequestPath(BuildRequestPath(GetPlaybackProgress()));
    streamContext->IssueCommand(StreamCommand::Play);
}

int32_t CMainDialog::GetPlaybackProgress() {
    return slider ? slider->GetPosition() : 0;
}

LRESULT CMainDialog::OnSliderMoving(WPARAM, LPARAM) {
    PausePlayback();
    return 0;
}

LRESULT CMainDialog::OnSliderMoved(WPARAM, LPARAM) {
    ResumePlayback();
    return 0;
}

LRESULT CMainDialog::OnFrameReady(WPARAM wParam, LPARAM) {
    if (closing) {
        return 0;
    }
    CPictureEx* view = pictureViews[0].get();
    if (wParam == 0) {
        if (showBlankPicture) {
            if (view && view->LoadBlankPicture()) {
                view->Present();
            }
            showBlankPicture = false;
        }
        return 0;
    }
    // Only the current context's frames are ours; a message left over from an earlier window
    // on this object names a context that may be gone.
    StreamContext* context = reinterpret_cast<StreamContext*>(wParam);
    if (context != streamContext || context->Frames.Count() == 0) {
        return 0;
    }
    tolvane::FrameBlock* block = context->Frames.Front();
    if (context->ViewIndex != 0) {
        view = nullptr; // the window has one picture view
    }
    if (view && block->Bitmap &&
        view->ShowDecodedFrame(static_cast<HBITMAP>(block->Bitmap), block->BitmapWidth,
                               block->BitmapHeight)) {
        block->Bitmap = nullptr; // the view's now
    } else if (view && view->LoadFromBlock(static_cast<HGLOBAL>(block->Memory), block->Length)) {
        view->Present();
    }
    if (skipNextAdvance) {
        skipNextAdvance = false;
    } else if (slider) {
        const int32_t position = slider->GetPosition();
        slider->SetPosition(position < INT32_MAX ? position + 1 : position);
        const int32_t reached = slider->GetPosition();
        if (timeLabel) {
            timeLabel->SetLabelText(Wide(FormatTimeText(reached)));
        }
        // The event's last frame is on screen: stop fetching. The server closes the stream
        // after that frame, and the worker's reconnect would start the event over behind a
        // slider that stands at its end.
        if (reached > position && reached == slider->GetMaximum() &&
            reached > slider->GetMinimum()) {
            PausePlayback();
        }
    }
    context->Frames.PopFront();
    tolvane::FreeFrameBlock(block);
    return 0;
}
