/*
 * Delivers the worker's announcements natively by calling the sink directly, so its method runs on
 * the calling thread and ends before the function returns. The untyped pointer must hold a
 * FrameReadySink, as the cast checks nothing.
 */
#include "stream/FrameNotify.h"

namespace tolvane {

void PostFrameReady(void* ownerWindow, StreamContext* context) {
    if (ownerWindow) {
        static_cast<FrameReadySink*>(ownerWindow)->FrameReady(context);
    }
}

void PostConnectionFailed(void* ownerWindow, StreamContext* context, int32_t status) {
    if (ownerWindow) {
        static_cast<FrameReadySink*>(ownerWindow)->ConnectionFailed(context, status);
    }
}

void PostStreamEnded(void* ownerWindow, StreamContext* context, uint32_t serial) {
    if (ownerWindow) {
        static_cast<FrameReadySink*>(ownerWindow)->StreamEnded(context, serial);
    }
}

} // namespace tolvane
