// The scripting interface of the control: the one table of members that the control's IDispatch
// and the type library are both made from.
#pragma once

#include "framework/DispatchMember.h"

namespace tolvane {

enum TolvaneDispId : DISPID {
    kDispStartFrame = 1,
    kDispEventID = 2,
    kDispEventStartTime = 3,
    kDispEventEndTime = 4,
    kDispFrameCount = 5,
    kDispEventTimeStamp = 6,
    kDispPlayEvent = 7,
    kDispPauseEvent = 8,
    kDispStopEvent = 9,
    kDispResumeEvent = 10,
    kDispGetEventProgress = 11,
    kDispCookie = 12,
};

// The page's events (_DTolvaneEvents), fired on the window's thread.
enum TolvaneEventId : DISPID {
    kEventFrameShown = 1,       // FrameShown(long frame): a frame is on screen
    kEventPlaybackEnded = 2,    // PlaybackEnded(): the last frame is shown, or the stream ended
    kEventConnectionFailed = 3, // ConnectionFailed(long status): HTTP status, or 0
    kEventPlaybackPaused = 4,   // PlaybackPaused(): playing went to paused
};

extern const framework::DispatchInterface kTolvaneDispatch; // _DTolvane
extern const framework::DispatchInterface kTolvaneEvents;   // _DTolvaneEvents
extern const framework::TypeLibDescription kTolvaneTypeLib; // TolvaneLib 1.0

} // namespace tolvane
