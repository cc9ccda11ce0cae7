// One frame's bytes as read, in frame memory (playback/FrameMemory.h), shared by every holder
// and never written after they are made: the record the window shows, the frame cache's entry
// and any record made again from the cache for a step are the one block, so a frame read costs
// one copy into memory of its own however many hold it. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "playback/FrameMemory.h"

namespace tolvane {

class FrameBytes;
using SharedFrameBytes = std::shared_ptr<const FrameBytes>;

class FrameBytes {
public:
    // A block holding a copy of `bytes`, or null when memory ran out.
    static SharedFrameBytes Make(const void* bytes, uint32_t length);
    ~FrameBytes(); // unlocks and frees the block
    FrameBytes(const FrameBytes&) = delete;
    FrameBytes& operator=(const FrameBytes&) = delete;

    // The block itself (an HGLOBAL in the Windows build), for a record that borrows it.
    FrameMemory Memory() const { return memory_; }
    // Locked for as long as the bytes are held, so reading them needs no lock of its own.
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    uint8_t operator[](size_t i) const { return data_[i]; }

private:
    FrameBytes(FrameMemory memory, const uint8_t* data, uint32_t size)
        : memory_(memory), data_(data), size_(size) {}

    const FrameMemory memory_;
    const uint8_t* const data_;
    const uint32_t size_;
};

} // namespace tolvane
