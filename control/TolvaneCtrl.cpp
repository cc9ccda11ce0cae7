#include "control/TolvaneCtrl.h"

#include <oleauto.h>

#include <algorithm>

#include "control/ServerPolicyWin32.h"
#include "control/TolvaneIds.h"
#include "control/TolvaneInterface.h"
#include "framework/GdiObject.h"
#include "framework/Module.h"
#include "framework/Registration.h"
#include "player/PlayerLayout.h"
#include "res/control_res.h"

using framework::CPropExchange;
using framework::DispatchMember;

CTolvaneCtrl::CTolvaneCtrlFactory CTolvaneCtrl::factory;

CTolvaneCtrl::CTolvaneCtrl()
    : COleControl(tolvane::kTolvaneTypeLib, &settings_), playerWindow_(settings_) {
    playerWindow_.SetEventSink(this);
}

CTolvaneCtrl::~CTolvaneCtrl() {
    destroying_ = true; // no event reaches the page from here on
    playerWindow_.SetEventSink(nullptr);
    // The window (and the player window inside it) goes while this object's handlers exist.
    DestroyControlWindow();
}

// ---- factory and registration

CTolvaneCtrl::CTolvaneCtrlFactory::CTolvaneCtrlFactory()
    : COleObjectFactory(tolvane::CLSID_Tolvane, tolvane::kControlProgId, false) {}

BOOL CTolvaneCtrl::CTolvaneCtrlFactory::UpdateRegistry(BOOL registering) {
    if (registering) {
        return framework::OleRegisterControlClass(
            framework::GetResourceModule(), tolvane::CLSID_Tolvane, tolvane::kControlProgId,
            IDS_TOLVANE, IDB_TOLVANE, framework::kRegApartmentThreading,
            tolvane::kControlMiscStatus, tolvane::LIBID_TolvaneLib, tolvane::kTypeLibMajor,
            tolvane::kTypeLibMinor);
    }
    return framework::OleUnregisterClass(tolvane::CLSID_Tolvane, tolvane::kControlProgId);
}

IUnknown* CTolvaneCtrl::CTolvaneCtrlFactory::CreateObject() {
    return static_cast<IOleObject*>(new CTolvaneCtrl());
}

// ---- what the control base asks of the control

void CTolvaneCtrl::DoPropExchange(CPropExchange* px) {
    ExchangeVersion(px, tolvane::kControlVersion, true);
    COleControl::DoPropExchange(px);
    ExchangeValues(px); // a parameter not supplied leaves its field as it is
}

void CTolvaneCtrl::OnResetState() {
    COleControl::OnResetState();
}

void CTolvaneCtrl::OnDraw(HDC dc, const RECT& bounds, const RECT&) {
    if (!dc) {
        return;
    }
    DoSuperclassPaint(dc, bounds);
    CBrush background;
    if (background.CreateSolidBrush(TranslateColor(AmbientBackColor()))) {
        FillRect(dc, &bounds, background.GetSafeHandle());
    }
}

bool CTolvaneCtrl::PreCreateWindow(CREATESTRUCTW& cs) {
    cs.lpszClass = L"STATIC";
    return COleControl::PreCreateWindow(cs);
}

DWORD CTolvaneCtrl::GetControlFlags() const {
    return COleControl::GetControlFlags() | noFlickerActivate;
}

std::vector<CLSID> CTolvaneCtrl::GetPropPageIDs() const {
    return {tolvane::CLSID_TolvanePropPage};
}

UINT CTolvaneCtrl::GetUserTypeNameID() const {
    return IDS_TOLVANE;
}

DWORD CTolvaneCtrl::GetMiscStatus() const {
    return tolvane::kControlMiscStatus;
}

int CTolvaneCtrl::OnCreate(CREATESTRUCTW* cs) {
    if (COleControl::OnCreate(cs) == -1) {
        return -1;
    }
    // A page is kept to its own servers: decided once the site and the parameters are known,
    // before the player window makes its stream context from them.
    settings_.ServerAllowed = tolvane::IsServerAllowed(tolvane::ReadServerPolicy(ClientSite()),
                                                       settings_.IPAddress, settings_.Port);
    // The player window (template 206) as our child; it reads the settings as it lays itself out.
    playerWindow_.Create(GetSafeHwnd());
    return 0;
}

// ---- scripting

HRESULT CTolvaneCtrl::CallMethod(const DispatchMember& member, VARIANT* args, VARIANT& result) {
    switch (member.id) {
    case tolvane::kDispPlayEvent:
        PlayEvent();
        return S_OK;
    case tolvane::kDispPauseEvent:
        PauseEvent();
        return S_OK;
    case tolvane::kDispStopEvent:
        StopEvent(V_I4(&args[0]));
        return S_OK;
    case tolvane::kDispResumeEvent:
        ResumeEvent();
        return S_OK;
    case tolvane::kDispGetEventProgress:
        V_VT(&result) = VT_I4;
        V_I4(&result) = GetEventProgress();
        return S_OK;
    case tolvane::kDispSeekToTime:
        playerWindow_.SeekToTime(V_R8(&args[0]));
        return S_OK;
    case tolvane::kDispGetSnapshot: {
        const std::string url = playerWindow_.SnapshotDataUrl();
        V_VT(&result) = VT_BSTR;
        V_BSTR(&result) = SysAllocStringLen(nullptr, static_cast<UINT>(url.size()));
        if (!V_BSTR(&result)) {
            V_VT(&result) = VT_EMPTY;
            return E_OUTOFMEMORY;
        }
        std::copy(url.begin(), url.end(), V_BSTR(&result)); // ASCII only
        return S_OK;
    }
    case tolvane::kDispStepFrame:
        playerWindow_.StepFrame(V_I4(&args[0]));
        return S_OK;
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

void CTolvaneCtrl::OnVisibleRectChanged(const RECT& seen) {
    playerWindow_.SetClippedAway(::IsRectEmpty(&seen) != FALSE);
}

void CTolvaneCtrl::OnShownSizeChanged(const SIZE& pixels, const SIZEL& extent) {
    // A page zoomed by a container that leaves the display scale to the control shows it in
    // more pixels than its extent: the player lays itself out at that scale.
    playerWindow_.SetContainerDpi(tolvane::DpiOfExtent(pixels.cx, pixels.cy, extent.cx, extent.cy));
}

void CTolvaneCtrl::OnValueChanged(const framework::ValueMember& member) {
    // The player window reads the settings the next time it needs them; these are told at once.
    switch (member.notice) {
    case tolvane::kEventValuesNotice:
        playerWindow_.EventValuesChanged(); // the label's total follows at once
        break;
    // The value the script set, with the others as the window has them (the user may have
    // changed them since a script last read them).
    case tolvane::kTimeDisplayNotice:
        playerWindow_.SetTimeDisplay(
            member.id == tolvane::kDispTimeDisplay ? settings_.TimeDisplay
                                                   : playerWindow_.GetTimeDisplay(),
            member.id == tolvane::kDispTimeOverlay ? settings_.TimeOverlay
                                                   : playerWindow_.GetTimeOverlay());
        break;
    case tolvane::kZoomNotice: {
        tolvane::ZoomView zoom = playerWindow_.GetZoom();
        if (member.id == tolvane::kDispZoom) {
            zoom.zoom = settings_.Zoom;
        } else if (member.id == tolvane::kDispZoomCenterX) {
            zoom.centerX = settings_.ZoomCenterX;
        } else {
            zoom.centerY = settings_.ZoomCenterY;
        }
        playerWindow_.SetZoom(zoom);
        break;
    }
    case tolvane::kCookieNotice:
        playerWindow_.CookieChanged();
        break;
    case tolvane::kRateNotice:
        playerWindow_.PlaybackRateChanged();
        break;
    case tolvane::kEventNotice:
        playerWindow_.ForgetFrames();
        break;
    default:
        break;
    }
}

void CTolvaneCtrl::OnValueRead(const framework::ValueMember& member) {
    // The user changes these in the window (the wheel, the menu, a double-click): a script reads
    // what the window shows.
    switch (member.id) {
    case tolvane::kDispCurrentTime:
        settings_.CurrentTime = playerWindow_.CurrentFrameTime();
        break;
    case tolvane::kDispTimeDisplay:
    case tolvane::kDispTimeOverlay:
        settings_.TimeDisplay = playerWindow_.GetTimeDisplay();
        settings_.TimeOverlay = playerWindow_.GetTimeOverlay();
        break;
    case tolvane::kDispZoom:
    case tolvane::kDispZoomCenterX:
    case tolvane::kDispZoomCenterY: {
        const tolvane::ZoomView zoom = playerWindow_.GetZoom();
        settings_.Zoom = zoom.zoom;
        settings_.ZoomCenterX = zoom.centerX;
        settings_.ZoomCenterY = zoom.centerY;
        break;
    }
    case tolvane::kDispFullScreen:
        settings_.FullScreen = playerWindow_.IsFullScreen();
        break;
    default:
        break;
    }
}

// Before the player window exists, and after it is gone, its operations do nothing.
void CTolvaneCtrl::PlayEvent() {
    playerWindow_.StartPlayback();
}

void CTolvaneCtrl::PauseEvent() {
    playerWindow_.PausePlayback();
}

void CTolvaneCtrl::StopEvent(int32_t seekToFirstFrame) {
    playerWindow_.StopPlayback(seekToFirstFrame > 0);
}

void CTolvaneCtrl::ResumeEvent() {
    playerWindow_.ResumePlayback();
}

int32_t CTolvaneCtrl::GetEventProgress() {
    return playerWindow_.GetPlaybackProgress();
}

// ---- the page's events

void CTolvaneCtrl::PlayerEventsDue() {
    // Inside a page call the events wait for its end (OnPageCallsDone); while one is being fired
    // the next waits for it to return, so the page never sees one inside another.
    if (destroying_ || firingEvents_ || InPageCall()) {
        return;
    }
    KeepAlive alive(this); // a handler may drop the page's last reference
    firingEvents_ = true;
    PlayerEvent event;
    while (!destroying_ && !InPageCall() && playerWindow_.TakeEvent(&event)) {
        FirePlayerEvent(event);
    }
    firingEvents_ = false;
    if (!destroying_) {
        playerWindow_.DeliverEventsLater();
    }
}

void CTolvaneCtrl::OnPageCallsDone() {
    if (!destroying_ && !firingEvents_) {
        playerWindow_.DeliverEventsLater();
    }
}

void CTolvaneCtrl::FirePlayerEvent(const PlayerEvent& event) {
    VARIANT arg;
    VariantInit(&arg);
    V_VT(&arg) = VT_I4;
    V_I4(&arg) = event.value;
    switch (event.kind) {
    case PlayerEvent::FrameShown:
        FireEvent(tolvane::kEventFrameShown, &arg, 1);
        break;
    case PlayerEvent::PlaybackEnded:
        FireEvent(tolvane::kEventPlaybackEnded);
        break;
    case PlayerEvent::ConnectionFailed:
        FireEvent(tolvane::kEventConnectionFailed, &arg, 1);
        break;
    case PlayerEvent::PlaybackPaused:
        FireEvent(tolvane::kEventPlaybackPaused);
        break;
    case PlayerEvent::FullScreenChanged:
        V_VT(&arg) = VT_BOOL;
        V_BOOL(&arg) = event.value ? VARIANT_TRUE : VARIANT_FALSE;
        FireEvent(tolvane::kEventFullScreenChanged, &arg, 1);
        break;
    case PlayerEvent::RateChanged:
        V_VT(&arg) = VT_R8;
        V_R8(&arg) = event.rate;
        FireEvent(tolvane::kEventRateChanged, &arg, 1);
        break;
    }
}
