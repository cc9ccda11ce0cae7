// The record through which a control hands its parameters and event values to its player window.
// Portable: no Windows headers.
#pragma once

#include <cstdint>
#include <string>

namespace tolvane {

// Basic authorization defaults for the recording server; a page may override both with the
// object parameters "UserName" and "Password".
extern const char16_t kDefaultUserName[];
extern const char16_t kDefaultPassword[];

// Each control holds one record of its own (a member), so controls on the same page never share
// values; its player window reads it through a reference.
struct PlayerSettings {
    int32_t ViewWidth = 320;
    int32_t ViewHeight = 240;
    std::u16string IPAddress;
    int32_t Port = 80;
    int32_t Secure = 0; // not 0: HTTPS to the server, its certificate checked
    // The multiple of the event's pace it plays at (negative: backward), 0.25 to 16 in size.
    double PlaybackRate = 1;
    uint32_t EventID = 0;
    uint32_t StartFrame = 0;
    uint64_t EventStartTime = 0;
    uint64_t EventEndTime = 0;
    uint32_t FrameCount = 0;
    uint64_t EventTimeStamp = 0;
    std::u16string Cookie;
    // What the time label shows: 0 elapsed/total, 1 the frame's local date and time, 2 both;
    // and whether (1) the local time is drawn on the picture. The page's parameters give the
    // first values; the user's menu and a script change them.
    int32_t TimeDisplay = 0;
    int32_t TimeOverlay = 0;
    // The player window's own state, copied in as a script reads it: the shown frame's time
    // (ms since 1970 UTC, 0 before the first frame), the zoom, and full screen.
    double CurrentTime = 0;
    double Zoom = 1;
    double ZoomCenterX = 0.5;
    double ZoomCenterY = 0.5;
    bool FullScreen = false;
    // Credentials of the Basic authorization: load-only settings, never persisted or printed.
    std::u16string UserName = kDefaultUserName;
    std::u16string Password = kDefaultPassword;
    // Whether the page that holds the control may reach IPAddress:Port (control/ServerPolicy.h);
    // worked out by the control when its window is made, never persisted.
    bool ServerAllowed = true;
};

// The event's length in seconds, EventEndTime - EventStartTime: 0 when a page sets the end before
// the start, so that no time or pace is taken from a length that wrapped round.
uint64_t EventLength(const PlayerSettings& settings);

} // namespace tolvane
