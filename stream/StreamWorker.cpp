#include "stream/StreamWorker.h"

#include "stream/StreamContext.h"

namespace tolvane {

uint32_t StreamWorkerProc(StreamContext* context) {
    for (;;) {
        uint32_t code = context->TakeCommand();
        if (code > static_cast<uint32_t>(StreamCommand::ShowFirstFrame)) {
            break;
        }
    }
    context->MarkWorkerEnded();
    context->Release();
    return 0;
}

unsigned int StreamWorkerThreadProc(void* context) {
    return StreamWorkerProc(static_cast<StreamContext*>(context));
}

} // namespace tolvane
