#include "control/TolvaneInterface.h"

#include "control/TolvaneIds.h"
#include "player/FrameTime.h"
#include "playback/StreamConstants.h"
#include "player/PlayerSettings.h"

namespace tolvane {

namespace {

using framework::ClampAs;
using framework::DispatchMember;
using framework::DispatchParam;
using framework::Field;
using framework::kNotScripted;
using framework::Persist;
using framework::ValueMember;
using S = PlayerSettings;

bool ClampTimeDisplay(int32_t& mode) {
    mode = ClampTimeDisplayMode(mode);
    return true;
}

bool ClampTimeOverlay(int32_t& on) {
    on = on != 0 ? 1 : 0;
    return true;
}

// 0 and NaN are refused; the rest is held to 0.25..16 in size, its sign kept.
bool ClampRate(double& rate) {
    if (!(rate == rate) || rate == 0) {
        return false;
    }
    rate = ClampPlaybackRate(rate, rate);
    return true;
}

// Every value of the control lives in its settings record, which is the one copy of it. Object
// parameters are exchanged in the order of this table, after the control base's own entries;
// a row's `since` is the revision of the saved stream that added it (its values come last).
const ValueMember kValues[] = {
    // DISPID, name, where it lives in the settings (and so its type), persisted, since, clamp,
    // notice
    {1, L"StartFrame", Field<&S::StartFrame>()},
    {2, L"EventID", Field<&S::EventID>(), Persist::None, 0, nullptr, kEventNotice},
    {3, L"EventStartTime", Field<&S::EventStartTime>(), Persist::None, 0, nullptr,
     kEventValuesNotice},
    {4, L"EventEndTime", Field<&S::EventEndTime>(), Persist::None, 0, nullptr, kEventValuesNotice},
    {5, L"FrameCount", Field<&S::FrameCount>(), Persist::None, 0, nullptr, kEventValuesNotice},
    {6, L"EventTimeStamp", Field<&S::EventTimeStamp>(), Persist::None, 0, nullptr, kEventNotice},
    {12, L"Cookie", Field<&S::Cookie>(), Persist::None, 0, nullptr, kCookieNotice},
    {kNotScripted, L"ViewWidth", Field<&S::ViewWidth>(), Persist::Saved, 1},
    {kNotScripted, L"ViewHeight", Field<&S::ViewHeight>(), Persist::Saved, 1},
    {kNotScripted, L"IPAddress", Field<&S::IPAddress>(), Persist::Saved, 1},
    {kNotScripted, L"Port", Field<&S::Port>(), Persist::Saved, 1},
    {kNotScripted, L"Secure", Field<&S::Secure>(), Persist::Saved, 2},
    // The frame's own time; what the label shows (also a page's parameter) and the time on the
    // picture; the zoom. Added after the twelve first members, in the order they came.
    {kDispCurrentTime, L"CurrentTime", Field<&S::CurrentTime>(), Persist::None, 0, nullptr,
     kNoNotice, true},
    {kDispTimeDisplay, L"TimeDisplay", Field<&S::TimeDisplay>(), Persist::LoadOnly, 0,
     &ClampAs<ClampTimeDisplay>, kTimeDisplayNotice},
    {kDispTimeOverlay, L"TimeOverlay", Field<&S::TimeOverlay>(), Persist::LoadOnly, 0,
     &ClampAs<ClampTimeOverlay>, kTimeDisplayNotice},
    {kDispZoom, L"Zoom", Field<&S::Zoom>(), Persist::None, 0, nullptr, kZoomNotice},
    {kDispZoomCenterX, L"ZoomCenterX", Field<&S::ZoomCenterX>(), Persist::None, 0, nullptr,
     kZoomNotice},
    {kDispZoomCenterY, L"ZoomCenterY", Field<&S::ZoomCenterY>(), Persist::None, 0, nullptr,
     kZoomNotice},
    // Only the user's input enters full screen: scripts read it.
    {kDispFullScreen, L"FullScreen", Field<&S::FullScreen>(), Persist::None, 0, nullptr, kNoNotice,
     true},
    {kDispPlaybackRate, L"PlaybackRate", Field<&S::PlaybackRate>(), Persist::Saved, 3,
     &ClampAs<ClampRate>, kRateNotice},
    // The Basic authorization's credentials: from a page only, never saved or printed.
    {kNotScripted, L"UserName", Field<&S::UserName>(), Persist::LoadOnly},
    {kNotScripted, L"Password", Field<&S::Password>(), Persist::LoadOnly},
};

const DispatchParam kSeekToTimeParams[] = {
    {L"ms", VT_R8, PARAMFLAG_FIN},
};

const DispatchParam kStopEventParams[] = {
    {L"SeekToFirstFrame", VT_I4, PARAMFLAG_FIN},
};

const DispatchParam kStepFrameParams[] = {
    {L"count", VT_I4, PARAMFLAG_FIN},
};

const DispatchMember kMethods[] = {
    {kDispPlayEvent, L"PlayEvent", VT_EMPTY},
    {kDispPauseEvent, L"PauseEvent", VT_EMPTY},
    {kDispStopEvent, L"StopEvent", VT_EMPTY, kStopEventParams, 1},
    {kDispResumeEvent, L"ResumeEvent", VT_EMPTY},
    {kDispGetEventProgress, L"GetEventProgress", VT_I4},
    {kDispSeekToTime, L"SeekToTime", VT_EMPTY, kSeekToTimeParams, 1},
    {kDispGetSnapshot, L"GetSnapshot", VT_BSTR},
    {kDispStepFrame, L"StepFrame", VT_EMPTY, kStepFrameParams, 1},
};

const DispatchParam kFrameShownParams[] = {
    {L"frame", VT_I4, PARAMFLAG_FIN},
};
const DispatchParam kConnectionFailedParams[] = {
    {L"status", VT_I4, PARAMFLAG_FIN},
};
const DispatchParam kRateChangedParams[] = {
    {L"rate", VT_R8, PARAMFLAG_FIN},
};

const DispatchParam kFullScreenChangedParams[] = {
    {L"fullScreen", VT_BOOL, PARAMFLAG_FIN},
};

const DispatchMember kEventMembers[] = {
    {kEventFrameShown, L"FrameShown", VT_EMPTY, kFrameShownParams, 1},
    {kEventPlaybackEnded, L"PlaybackEnded", VT_EMPTY},
    {kEventConnectionFailed, L"ConnectionFailed", VT_EMPTY, kConnectionFailedParams, 1},
    {kEventPlaybackPaused, L"PlaybackPaused", VT_EMPTY},
    {kEventFullScreenChanged, L"FullScreenChanged", VT_EMPTY, kFullScreenChangedParams, 1},
    {kEventRateChanged, L"RateChanged", VT_EMPTY, kRateChangedParams, 1},
};

template <typename T, unsigned N> constexpr unsigned CountOf(const T (&)[N]) {
    return N;
}

} // namespace

const framework::DispatchInterface kTolvaneDispatch = {
    &DIID__DTolvane, L"_DTolvane",     L"Dispatch interface for Tolvane Control",
    L"method ",      kMethods,         CountOf(kMethods),
    kValues,         CountOf(kValues),
};

const framework::DispatchInterface kTolvaneEvents = {
    &DIID__DTolvaneEvents,
    L"_DTolvaneEvents",
    L"Event interface for Tolvane Control",
    L"event ",
    kEventMembers,
    CountOf(kEventMembers),
    nullptr,
    0,
};

const framework::TypeLibDescription kTolvaneTypeLib = {
    &LIBID_TolvaneLib,
    L"TolvaneLib",
    kTypeLibMajor,
    kTypeLibMinor,
    0,
    L"Tolvane ActiveX Control module",
    L"Tolvane.hlp",
    &kTolvaneDispatch,
    &kTolvaneEvents,
    &CLSID_Tolvane,
    L"Tolvane",
    L"Tolvane Control",
};

} // namespace tolvane
