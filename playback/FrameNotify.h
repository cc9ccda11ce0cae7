// The seam through which the worker tells the player window what happened. In the Windows build
// it posts WM_FRAME_READY, WM_CONNECTION_FAILED and WM_STREAM_ENDED (playback/StreamContext.h) with
// PostMessageW to the window handle the context was made with. Natively the "window handle" is a
// FrameReadySink, which tests supply.
#pragma once

#include <cstdint>

#ifdef _WIN32
struct HWND__;
#endif

namespace tolvane {

class StreamContext;

// Native stand-in for the player window; called on the worker thread.
class FrameReadySink {
public:
    virtual ~FrameReadySink() = default;
    virtual void FrameReady(StreamContext* context) = 0;
    virtual void ConnectionFailed(StreamContext*, int32_t /*status*/) {}
    virtual void StreamEnded(StreamContext*, uint32_t /*serial*/) {}
};

// Where the announcements go: the player window's HWND in the Windows build, a sink natively.
#ifdef _WIN32
using FrameWindow = HWND__*;
#else
using FrameWindow = FrameReadySink*;
#endif

// Each posts its announcement; a null window is ignored.
void PostFrameReady(FrameWindow ownerWindow, StreamContext* context);
// An attempt to reach the stream failed: the HTTP status, or 0 without a usable response.
void PostConnectionFailed(FrameWindow ownerWindow, StreamContext* context, int32_t status);
// The stream ended after its last frame, during the command with this serial.
void PostStreamEnded(FrameWindow ownerWindow, StreamContext* context, uint32_t serial);

} // namespace tolvane
