#include "stream/FrameNotify.h"

#include <windows.h>

#include "stream/StreamContext.h"

namespace tolvane {

void PostFrameReady(void* ownerWindow, StreamContext* context) {
    if (ownerWindow) {
        PostMessageW(static_cast<HWND>(ownerWindow), WM_FRAME_READY,
                     reinterpret_cast<WPARAM>(context), 0);
    }
}

} // namespace tolvane
