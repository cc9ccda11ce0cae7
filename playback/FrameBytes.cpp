#include "playback/FrameBytes.h"

#include <new>

namespace tolvane {

SharedFrameBytes FrameBytes::Make(const void* bytes, uint32_t length) {
    FrameMemory memory = AllocFrameMemory(bytes, length);
    if (!memory) {
        return nullptr;
    }
    const uint8_t* data = length ? LockFrameMemory(memory) : nullptr;
    FrameBytes* made =
        length && !data ? nullptr : new (std::nothrow) FrameBytes(memory, data, length);
    if (!made) {
        if (data) {
            UnlockFrameMemory(memory);
        }
        FreeFrameMemory(memory);
        return nullptr;
    }
    try {
        return SharedFrameBytes(made);
    } catch (const std::bad_alloc&) {
        return nullptr; // the block went with the record
    }
}

FrameBytes::~FrameBytes() {
    if (data_) {
        UnlockFrameMemory(memory_);
    }
    FreeFrameMemory(memory_);
}

} // namespace tolvane
