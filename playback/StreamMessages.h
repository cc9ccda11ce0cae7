// What the player window and its stream worker say to each other: the window messages the
// worker posts and the commands the window issues. Portable: no Windows headers.
#pragma once

#include <cstdint>

namespace tolvane {

// WM_APP + 0x100: a frame was read. wParam: the StreamContext (0 when the player window posts it
// to itself after Stop); lParam: 0. A message does not promise a frame: look at Count.
constexpr uint32_t WM_FRAME_READY = 0x8100;
// An attempt to reach the stream failed. wParam: the StreamContext; lParam: the HTTP status, 1000
// plus the TLS failure, kTimedOutStatus (1) when the server went silent past the time limit, or 0
// when there was no connection or no usable response.
constexpr uint32_t WM_CONNECTION_FAILED = 0x8101;
// The stream ended after its last frame; the worker waits for the next command. wParam: the
// StreamContext; lParam: the serial of the command it ended under (see IssuedSerial).
constexpr uint32_t WM_STREAM_ENDED = 0x8102;

// Values of StreamContext::Command. Every code above ShowFirstFrame ends the worker like Quit.
enum class StreamCommand : uint32_t {
    None = 0,
    Pause = 1,
    Play = 2,
    Stop = 3,
    ShowFirstFrame = 4,
    Quit = 5,
};

} // namespace tolvane
