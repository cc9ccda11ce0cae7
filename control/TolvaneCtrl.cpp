#include "control/TolvaneCtrl.h"

#include <oleauto.h>

#include "control/TolvaneIds.h"
#include "control/TolvaneInterface.h"
#include "framework/GdiObject.h"
#include "framework/Module.h"
#include "framework/Registration.h"
#include "res/control_res.h"
#include "playback/StreamContext.h"

using framework::CPropExchange;
using framework::DispatchMember;

CTolvaneCtrl::CTolvaneCtrlFactory CTolvaneCtrl::factory;

namespace tolvane {

void ExchangeControlParameters(CPropExchange* px, PlayerSettings& settings) {
    framework::PX_Long(px, L"ViewWidth", settings.ViewWidth);
    framework::PX_Long(px, L"ViewHeight", settings.ViewHeight);
    framework::PX_String(px, L"IPAddress", settings.IPAddress);
    framework::PX_Long(px, L"Port", settings.Port);
    framework::PX_AddedLong(px, L"Secure", settings.Secure);
    px->LoadOnlyString(L"UserName", settings.UserName);
    px->LoadOnlyString(L"Password", settings.Password);
}

} // namespace tolvane

CTolvaneCtrl::CTolvaneCtrl() : COleControl(tolvane::kTolvaneTypeLib), playerWindow_(settings_) {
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
    tolvane::ExchangeControlParameters(px, settings_);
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
    // The player window (template 206) as our child; it reads the settings as it lays itself out.
    playerWindow_.Create(GetSafeHwnd());
    return 0;
}

// ---- scripting

HRESULT CTolvaneCtrl::GetProperty(const DispatchMember& member, VARIANT& result) {
    switch (member.id) {
    case tolvane::kDispStartFrame:
        V_VT(&result) = VT_UI4;
        V_UI4(&result) = StartFrame;
        return S_OK;
    case tolvane::kDispEventID:
        V_VT(&result) = VT_UI4;
        V_UI4(&result) = EventID;
        return S_OK;
    case tolvane::kDispEventStartTime:
        V_VT(&result) = VT_UI8;
        V_UI8(&result) = EventStartTime;
        return S_OK;
    case tolvane::kDispEventEndTime:
        V_VT(&result) = VT_UI8;
        V_UI8(&result) = EventEndTime;
        return S_OK;
    case tolvane::kDispFrameCount:
        V_VT(&result) = VT_UI4;
        V_UI4(&result) = FrameCount;
        return S_OK;
    case tolvane::kDispEventTimeStamp:
        V_VT(&result) = VT_UI8;
        V_UI8(&result) = EventTimeStamp;
        return S_OK;
    case tolvane::kDispCookie:
        V_VT(&result) = VT_BSTR;
        V_BSTR(&result) = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(Cookie.data()),
                                            static_cast<UINT>(Cookie.size()));
        if (!V_BSTR(&result)) {
            V_VT(&result) = VT_EMPTY;
            return E_OUTOFMEMORY;
        }
        return S_OK;
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

HRESULT CTolvaneCtrl::SetProperty(const DispatchMember& member, const VARIANT& value) {
    // Each set stores the member, then copies it (64-bit values whole) into the settings record,
    // where the player window reads it the next time it needs it; the time label is told at once
    // of the values its text is made from.
    switch (member.id) {
    case tolvane::kDispStartFrame:
        StartFrame = V_UI4(&value);
        settings_.StartFrame = StartFrame;
        break;
    case tolvane::kDispEventID:
        EventID = V_UI4(&value);
        settings_.EventID = EventID;
        break;
    case tolvane::kDispEventStartTime:
        EventStartTime = V_UI8(&value);
        settings_.EventStartTime = EventStartTime;
        playerWindow_.EventValuesChanged(); // the label's total follows at once
        break;
    case tolvane::kDispEventEndTime:
        EventEndTime = V_UI8(&value);
        settings_.EventEndTime = EventEndTime;
        playerWindow_.EventValuesChanged();
        break;
    case tolvane::kDispFrameCount:
        FrameCount = V_UI4(&value);
        settings_.FrameCount = FrameCount;
        playerWindow_.EventValuesChanged();
        break;
    case tolvane::kDispEventTimeStamp:
        EventTimeStamp = V_UI8(&value);
        settings_.EventTimeStamp = EventTimeStamp;
        break;
    case tolvane::kDispCookie: {
        const BSTR text = V_BSTR(&value);
        Cookie.assign(reinterpret_cast<const char16_t*>(text ? text : L""),
                      text ? SysStringLen(text) : 0);
        OnCookieChanged();
        break;
    }
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
    SetModifiedFlag(true);
    return S_OK;
}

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
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

void CTolvaneCtrl::OnCookieChanged() {
    settings_.Cookie = Cookie;
    // A live stream sends the new cookie from its next connection on.
    if (tolvane::StreamContext* context = playerWindow_.GetStreamContext()) {
        context->SetCookie(settings_.Cookie);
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
    }
}
