// One frame's bytes as read, in frame memory (playback/FrameMemory.h), shared by every holder
// and never written while held: the record the window shows, the frame cache's entry and any
// record made again from the cache for a step are the one block, so a frame read costs one copy
// into memory of its own however many hold it. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "playback/FrameMemory.h"
#include "playback/ThreadSync.h"

namespace tolvane {

class FrameBytes;
class FrameBytesPool;
using SharedFrameBytes = std::shared_ptr<const FrameBytes>;

class FrameBytes {
public:
    // A block holding a copy of `bytes`, or null when memory ran out. With a pool, the block is
    // one that its holders let go of, when one of about the size is there, and it goes back
    // there when its own holders let go.
    static SharedFrameBytes Make(const void* bytes, uint32_t length,
                                 const std::shared_ptr<FrameBytesPool>& pool = nullptr);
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
    friend class FrameBytesPool;
    FrameBytes(FrameMemory memory, uint8_t* data, uint32_t capacity)
        : memory_(memory), data_(data), capacity_(capacity), size_(capacity) {}

    const FrameMemory memory_;
    uint8_t* const data_;
    const uint32_t capacity_; // the block's own size; a block reused holds a smaller frame
    uint32_t size_;           // set only while no one holds the bytes
};

// The blocks of a control's frames that every holder let go of (the frame cache dropping its
// oldest, past its bound), a few kept for the next frames read: those are copied into memory
// already touched, not into fresh pages faulted in one by one (and under Wine a block above the
// heap's large-block size would be a mapping made and unmapped per frame).
class FrameBytesPool {
public:
    explicit FrameBytesPool(size_t keep = kKept);
    ~FrameBytesPool(); // frees what it keeps
    FrameBytesPool(const FrameBytesPool&) = delete;
    FrameBytesPool& operator=(const FrameBytesPool&) = delete;

    static constexpr size_t kKept = 4;
    // Blocks kept now, for tests.
    size_t Kept() const;

private:
    friend class FrameBytes;
    // The smallest block kept that holds `length` bytes without wasting more than the room a
    // buffer grows by (FrameRoomFor), or null.
    FrameBytes* Take(uint32_t length);
    // A block its holders let go of: kept, in place of a smaller one when the pool is full.
    void Give(FrameBytes* bytes);

    const size_t keep_;
    mutable SyncMutex lock_;
    std::vector<FrameBytes*> kept_;
};

} // namespace tolvane
