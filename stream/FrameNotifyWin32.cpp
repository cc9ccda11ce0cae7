/*
 * Delivers the worker's announcements as posted window messages, so the worker doesn't wait for
 * the window to handle them. Just the context's address travels, so the context must still exist
 * when a handler uses it.
 */
#include "stream/FrameNotify.h"

#include <windows.h>

#include "stream/StreamContext.h"

namespace tolvane {

namespace {

void Post(void* ownerWindow, UINT message, StreamContext* context, LPARAM lParam) {
    if (ownerWindow) {
        PostMessageW(static_cast<HWND>(ownerWindow), message, reinterpret_cast<WPARAM>(context),
                     lParam);
    }
}

} // namespace

void PostFrameReady(void* ownerWindow, StreamContext* context) {
    Post(ownerWindow, WM_FRAME_READY, context, 0);
}

void PostConnectionFailed(void* ownerWindow, StreamContext* context, int32_t status) {
    Post(ownerWindow, WM_CONNECTION_FAILED, context, static_cast<LPARAM>(status));
}

void PostStreamEnded(void* ownerWindow, StreamContext* context, uint32_t serial) {
    // In a 32-bit build a serial above INT32_MAX travels as a negative LPARAM; casting back to
    // uint32_t restores it.
    Post(ownerWindow, WM_STREAM_ENDED, context, static_cast<LPARAM>(serial));
}

} // namespace tolvane
