// The scripting interface of the control: the one table of members (methods, script properties
// and object parameters) that the control's IDispatch, its persistence and the type library are
// all made from.
#pragma once

#include "framework/DispatchMember.h"

namespace tolvane {

// The methods' DISPIDs (CTolvaneCtrl::CallMethod answers them); a property's DISPID is written
// in its row only.
enum TolvaneMethodId : DISPID {
    kDispPlayEvent = 7,
    kDispPauseEvent = 8,
    kDispStopEvent = 9,
    kDispResumeEvent = 10,
    kDispGetEventProgress = 11,
    kDispSeekToTime = 16,  // SeekToTime(double ms): the frame at or before that time
    kDispGetSnapshot = 17, // GetSnapshot(): the frame on screen as a data URL of its bytes
    kDispStepFrame = 23,   // StepFrame(long count): pauses and shows the frame count away
};

// The DISPIDs of the values the player window keeps too (read from it before a script reads).
enum TolvaneWindowValueId : DISPID {
    kDispCurrentTime = 13,
    kDispTimeDisplay = 14,
    kDispTimeOverlay = 15,
    kDispZoom = 18,
    kDispZoomCenterX = 19,
    kDispZoomCenterY = 20,
    kDispFullScreen = 21,
};

// The playback rate (kept in the settings record only).
enum TolvaneRateId : DISPID {
    kDispPlaybackRate = 22,
};

// What follows a script's change of a value (ValueMember::notice).
enum TolvaneNotice : int {
    kNoNotice = 0,
    kEventValuesNotice, // the event's length or frame count: the time label follows at once
    kCookieNotice,      // a live stream sends the new cookie from its next connection on
    kTimeDisplayNotice, // the label's mode or the picture's time: shown at once
    kZoomNotice,        // the zoomed part: shown at once, kept across frames and seeks
    kRateNotice,        // the playback rate takes effect at once
    kEventNotice,       // another event: the frames cached so far are forgotten
};

// The page's events (_DTolvaneEvents), fired on the window's thread.
enum TolvaneEventId : DISPID {
    kEventFrameShown = 1,        // FrameShown(long frame): a frame is on screen
    kEventPlaybackEnded = 2,     // PlaybackEnded(): the last frame is shown, or the stream ended
    kEventConnectionFailed = 3,  // ConnectionFailed(long status): HTTP status, or 0
    kEventPlaybackPaused = 4,    // PlaybackPaused(): playing went to paused
    kEventFullScreenChanged = 5, // FullScreenChanged(boolean fullScreen): the user's choice
    kEventRateChanged = 6,       // RateChanged(double rate): the playback rate now in force
};

extern const framework::DispatchInterface kTolvaneDispatch; // _DTolvane
extern const framework::DispatchInterface kTolvaneEvents;   // _DTolvaneEvents
extern const framework::TypeLibDescription kTolvaneTypeLib; // TolvaneLib 1.0

} // namespace tolvane
