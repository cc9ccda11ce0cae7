// What the player window tells its owner (the control) about playback, for the page's events.
#pragma once

#include <cstdint>

struct PlayerEvent {
    enum Kind {
        FrameShown,        // value: the frame's index in the event
        PlaybackEnded,     // the event's last frame is shown, or the stream had no frame left
        ConnectionFailed,  // value: the HTTP status, or 0 (no connection, or no usable response)
        PlaybackPaused,    // playback went from playing to paused (page's pause, slider drag)
        FullScreenChanged, // value: 1 the picture fills the screen now, 0 it is back in the page
        RateChanged,       // rate: the playback rate now in force
    };
    Kind kind = FrameShown;
    int32_t value = 0;
    double rate = 0;
};

class PlayerEventSink {
public:
    virtual ~PlayerEventSink() = default;
    // Events are waiting: take them with CMainDialog::TakeEvent, now or, when they must wait
    // (the page is inside a call of the control's), after a later DeliverEventsLater. Called on
    // the window's thread from its own message handler, never from inside a playback operation
    // and never once the window is being destroyed. The owner may be gone when this returns.
    virtual void PlayerEventsDue() = 0;
};
