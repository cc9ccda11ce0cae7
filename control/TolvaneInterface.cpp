#include "control/TolvaneInterface.h"

#include "control/TolvaneIds.h"

namespace tolvane {

namespace {

using framework::DispatchKind;
using framework::DispatchMember;
using framework::DispatchParam;

const DispatchParam kStopEventParams[] = {
    {L"SeekToFirstFrame", VT_I4, PARAMFLAG_FIN},
};

constexpr DispatchKind kProp = DispatchKind::Property;
constexpr DispatchKind kMethod = DispatchKind::Method;

const DispatchMember kMembers[] = {
    {kDispStartFrame, L"StartFrame", kProp, VT_UI4, nullptr, 0, L"property StartFrame"},
    {kDispEventID, L"EventID", kProp, VT_UI4, nullptr, 0, L"property EventID"},
    {kDispEventStartTime, L"EventStartTime", kProp, VT_UI8, nullptr, 0, L"property EventStartTime"},
    {kDispEventEndTime, L"EventEndTime", kProp, VT_UI8, nullptr, 0, L"property EventEndTime"},
    {kDispFrameCount, L"FrameCount", kProp, VT_UI4, nullptr, 0, L"property FrameCount"},
    {kDispEventTimeStamp, L"EventTimeStamp", kProp, VT_UI8, nullptr, 0, L"property EventTimeStamp"},
    {kDispPlayEvent, L"PlayEvent", kMethod, VT_EMPTY, nullptr, 0, L"method PlayEvent"},
    {kDispPauseEvent, L"PauseEvent", kMethod, VT_EMPTY, nullptr, 0, L"method PauseEvent"},
    {kDispStopEvent, L"StopEvent", kMethod, VT_EMPTY, kStopEventParams, 1, L"method StopEvent"},
    {kDispResumeEvent, L"ResumeEvent", kMethod, VT_EMPTY, nullptr, 0, L"method ResumeEvent"},
    {kDispGetEventProgress, L"GetEventProgress", kMethod, VT_I4, nullptr, 0,
     L"method GetEventProgress"},
    {kDispCookie, L"Cookie", kProp, VT_BSTR, nullptr, 0, L"property Cookie"},
};

const DispatchParam kFrameShownParams[] = {
    {L"frame", VT_I4, PARAMFLAG_FIN},
};
const DispatchParam kConnectionFailedParams[] = {
    {L"status", VT_I4, PARAMFLAG_FIN},
};

const DispatchMember kEventMembers[] = {
    {kEventFrameShown, L"FrameShown", kMethod, VT_EMPTY, kFrameShownParams, 1, L"event FrameShown"},
    {kEventPlaybackEnded, L"PlaybackEnded", kMethod, VT_EMPTY, nullptr, 0, L"event PlaybackEnded"},
    {kEventConnectionFailed, L"ConnectionFailed", kMethod, VT_EMPTY, kConnectionFailedParams, 1,
     L"event ConnectionFailed"},
    {kEventPlaybackPaused, L"PlaybackPaused", kMethod, VT_EMPTY, nullptr, 0,
     L"event PlaybackPaused"},
};

} // namespace

const framework::DispatchInterface kTolvaneDispatch = {
    &DIID__DTolvane,
    L"_DTolvane",
    L"Dispatch interface for Tolvane Control",
    kMembers,
    sizeof(kMembers) / sizeof(kMembers[0]),
};

const framework::DispatchInterface kTolvaneEvents = {
    &DIID__DTolvaneEvents,
    L"_DTolvaneEvents",
    L"Event interface for Tolvane Control",
    kEventMembers,
    sizeof(kEventMembers) / sizeof(kEventMembers[0]),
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
