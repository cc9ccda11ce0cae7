// The frames read by the worker on their way to the player window: one record a part, queued
// first in, first out. Portable: the frame memory and bitmap are opaque here.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "playback/FrameBitmap.h"
#include "playback/FrameBytes.h"
#include "playback/FrameMemory.h"
#include "playback/ThreadSync.h"

namespace tolvane {

class StreamContext;

// One received frame: the body of one part, exactly as received.
struct FrameBlock {
    FrameMemory Memory = nullptr; // HGLOBAL (GMEM_MOVEABLE | GMEM_NODISCARD) in the Windows build
    // Set when the record borrows Memory from bytes it shares (with the frame cache, say): they
    // own the block then, and go when their last holder does.
    SharedFrameBytes Shared;
    uint32_t Length = 0;
    // The picture decoded by the worker at the context's decode size, or none (not a JPEG
    // libjpeg-turbo takes, or no decode size): the window then decodes the bytes itself. Owned
    // by the record until the window takes it (setting it to null).
    FrameBitmap Bitmap = nullptr;
    int32_t BitmapWidth = 0;
    int32_t BitmapHeight = 0;
    uint32_t Serial = 0; // the command it was read under (StreamContext::TakenSerial)
    int32_t Frame = -1;  // its index in the event, when the request path tells it (framestart)
};

// A record holding a copy of the bytes, not queued, or null when memory ran out.
FrameBlock* MakeFrameBlock(const void* bytes, uint32_t length);
// A record of shared bytes, not queued, or null when they are (or memory ran out).
FrameBlock* MakeSharedFrameBlock(SharedFrameBytes bytes);
// Frees a record taken from the queue together with its memory block (or its share of it) and
// bitmap. Null is ignored.
void FreeFrameBlock(FrameBlock* block);

// A record taken out of the queue, freed with its memory block and bitmap when it goes.
struct FrameBlockFree {
    void operator()(FrameBlock* block) const { FreeFrameBlock(block); }
};
using FrameBlockPtr = std::unique_ptr<FrameBlock, FrameBlockFree>;

// First-in, first-out queue of frames; every operation holds the lock for one step only.
class FrameQueue {
public:
    FrameQueue() = default;
    ~FrameQueue(); // frees every frame still queued
    FrameQueue(const FrameQueue&) = delete;
    FrameQueue& operator=(const FrameQueue&) = delete;

    // Copies a frame into a new block at the back: 0, or -1 when nothing was queued.
    int Append(const void* bytes, uint32_t length);
    // Puts a record made by MakeFrameBlock at the back; the queue owns it from now on (also
    // when it could not be queued: then it is freed and the result is -1).
    int Push(FrameBlock* block);
    size_t Count() const;
    // The front record, left in the queue; the queue must not be empty.
    FrameBlock* Front() const;
    // Removes the front record without freeing it; the caller then owns it. Empty: no change.
    // The context hears of it, so a worker waiting for the window to take a frame wakes at once.
    void PopFront();
    // Takes the front record out, as PopFront does, and hands it over in an owner. Empty when
    // the queue is.
    FrameBlockPtr TakeFront();

private:
    friend class StreamContext;
    mutable SyncMutex lock_;
    std::deque<FrameBlock*> blocks_;
    StreamContext* owner_ = nullptr;
};

} // namespace tolvane
