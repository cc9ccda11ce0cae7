#include "stream/FrameNotify.h"

namespace tolvane {

void PostFrameReady(void* ownerWindow, StreamContext* context) {
    if (ownerWindow) {
        static_cast<FrameReadySink*>(ownerWindow)->FrameReady(context);
    }
}

} // namespace tolvane
