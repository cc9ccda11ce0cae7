/*
 * Builds frame records and passes them through a locked queue that owns them from Push until they
 * are taken out. A record either owns its memory block or borrows it from shared bytes, and
 * freeing follows that difference. Taking a frame also tells the owning context, if one is set.
 */
#include "playback/FrameQueue.h"

#include <new>

#include "playback/StreamContext.h"
#include "playback/ThreadSync.h"

namespace tolvane {

void FreeFrameBlock(FrameBlock* block) {
    if (block) {
        FreeFrameBitmap(block->Bitmap);
        // Borrowed memory belongs to the shared bytes; deleting the record drops its share, and
        // freeing the block here as well would free it twice.
        if (!block->Shared) {
            FreeFrameMemory(block->Memory);
        }
        delete block;
    }
}

FrameQueue::~FrameQueue() {
    std::lock_guard<SyncMutex> hold(lock_);
    while (!blocks_.empty()) {
        FreeFrameBlock(blocks_.front());
        blocks_.pop_front();
    }
}

FrameBlock* MakeFrameBlock(const void* bytes, uint32_t length) {
    FrameMemory memory = AllocFrameMemory(bytes, length);
    if (!memory) {
        return nullptr;
    }
    FrameBlock* block = new (std::nothrow) FrameBlock;
    if (!block) {
        FreeFrameMemory(memory);
        return nullptr;
    }
    block->Memory = memory;
    block->Length = length;
    return block;
}

FrameBlock* MakeSharedFrameBlock(SharedFrameBytes bytes) {
    if (!bytes) {
        return nullptr;
    }
    FrameBlock* block = new (std::nothrow) FrameBlock;
    if (!block) {
        return nullptr;
    }
    block->Memory = bytes->Memory();
    block->Length = static_cast<uint32_t>(bytes->size());
    // Moved last, since the lines above still read through the pointer.
    block->Shared = std::move(bytes);
    return block;
}

int FrameQueue::Append(const void* bytes, uint32_t length) {
    FrameBlock* block = MakeFrameBlock(bytes, length);
    return block ? Push(block) : -1;
}

int FrameQueue::Push(FrameBlock* block) {
    if (!block) {
        return -1;
    }
    // push_back can throw when memory runs out; the record is already the queue's, so it is freed
    // here.
    try {
        std::lock_guard<SyncMutex> hold(lock_);
        blocks_.push_back(block);
    } catch (...) {
        FreeFrameBlock(block);
        return -1;
    }
    return 0;
}

size_t FrameQueue::Count() const {
    std::lock_guard<SyncMutex> hold(lock_);
    return blocks_.size();
}

FrameBlock* FrameQueue::Front() const {
    std::lock_guard<SyncMutex> hold(lock_);
    return blocks_.empty() ? nullptr : blocks_.front();
}

void FrameQueue::PopFront() {
    // Going through TakeFront keeps the notice to the context; on an empty queue this releases a
    // null.
    TakeFront().release(); // the caller holds the record it saw at the front
}

FrameBlockPtr FrameQueue::TakeFront() {
    FrameBlockPtr taken;
    {
        std::lock_guard<SyncMutex> hold(lock_);
        if (blocks_.empty()) {
            return taken;
        }
        taken.reset(blocks_.front());
        blocks_.pop_front();
    }
    // Called after the lock is released, so the context may use the queue from there without
    // deadlock.
    if (owner_) {
        owner_->FrameTaken();
    }
    return taken;
}

} // namespace tolvane
