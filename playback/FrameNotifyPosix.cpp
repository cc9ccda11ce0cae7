/*
 * Passes each announcement straight to the sink on the calling thread, so a call returns only once
 * the sink has handled it; a null sink drops it.
 */
#include "playback/FrameNotify.h"

namespace tolvane {

void PostFrameReady(FrameWindow ownerWindow, StreamContext* context) {
    if (ownerWindow) {
        ownerWindow->FrameReady(context);
    }
}

void PostConnectionFailed(FrameWindow ownerWindow, StreamContext* context, int32_t status) {
    if (ownerWindow) {
        ownerWindow->ConnectionFailed(context, status);
    }
}

void PostStreamEnded(FrameWindow ownerWindow, StreamContext* context, uint32_t serial) {
    if (ownerWindow) {
        ownerWindow->StreamEnded(context, serial);
    }
}

} // namespace tolvane
