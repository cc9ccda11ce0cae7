// The seam through which the worker announces a frame to the player window. In the Windows build
// it posts WM_FRAME_READY (wParam = the context, lParam 0) with PostMessageW to the window handle
// the context was made with. Natively the "window handle" is a FrameReadySink, which tests supply.
#pragma once

namespace tolvane {

class StreamContext;

// Native stand-in for the player window; called on the worker thread.
class FrameReadySink {
public:
    virtual ~FrameReadySink() = default;
    virtual void FrameReady(StreamContext* context) = 0;
};

// Posts the announcement; a null window is ignored.
void PostFrameReady(void* ownerWindow, StreamContext* context);

} // namespace tolvane
