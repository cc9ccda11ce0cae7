/*
 * Turns each announcement into a posted window message with the context's address in wParam;
 * posting does not wait for the window to handle it.
 */
#include "playback/FrameNotify.h"

#include <windows.h>

#include "playback/StreamContext.h"

namespace tolvane {

namespace {

void Post(FrameWindow ownerWindow, UINT message, StreamContext* context, LPARAM lParam) {
    if (ownerWindow) {
        PostMessageW(ownerWindow, message, reinterpret_cast<WPARAM>(context), lParam);
    }
}

} // namespace

void PostFrameReady(FrameWindow ownerWindow, StreamContext* context) {
    Post(ownerWindow, WM_FRAME_READY, context, 0);
}

void PostConnectionFailed(FrameWindow ownerWindow, StreamContext* context, int32_t status) {
    Post(ownerWindow, WM_CONNECTION_FAILED, context, static_cast<LPARAM>(status));
}

void PostStreamEnded(FrameWindow ownerWindow, StreamContext* context, uint32_t serial) {
    // Where LPARAM has 32 bits, a serial from 2^31 up arrives negative; casting it back to
    // uint32_t restores it.
    Post(ownerWindow, WM_STREAM_ENDED, context, static_cast<LPARAM>(serial));
}

} // namespace tolvane
