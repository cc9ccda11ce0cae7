/*
 * Keeps recent frames' bytes within two bounds. The map finds a frame by index, the list holds the
 * same indexes in the order they were put in, and the byte count is the sum of the sizes held; all
 * three change together under the lock. Looking a frame up leaves its age alone.
 */
#include "playback/FrameCache.h"

#include <new>

#include "playback/FrameQueue.h"
#include "playback/ThreadSync.h"

namespace tolvane {

FrameCache::FrameCache(size_t maxBytes, size_t maxFrames)
    : maxBytes_(maxBytes), maxFrames_(maxFrames) {}

uint32_t FrameCache::Generation() const {
    std::lock_guard<SyncMutex> hold(lock_);
    return generation_;
}

// The caller holds the lock. The list entry goes first, because its iterator is stored in the map
// entry.
void FrameCache::DropLocked(std::map<int32_t, Held>::iterator it) {
    bytes_ -= it->second.bytes->size();
    order_.erase(it->second.age);
    frames_.erase(it);
}

void FrameCache::Put(uint32_t generation, int32_t frame, SharedBytes bytes) {
    if (!bytes || bytes->size() > maxBytes_ || maxFrames_ == 0) {
        return;
    }
    const size_t length = bytes->size();
    std::lock_guard<SyncMutex> hold(lock_);
    // Checked under the lock that Clear takes, so a frame read before a Clear cannot enter after
    // it.
    if (generation != generation_) {
        return;
    }
    // Dropped before the bounds are tested, so the replaced frame neither counts against them nor
    // leaves its index in the list twice.
    if (auto it = frames_.find(frame); it != frames_.end()) {
        DropLocked(it);
    }
    // With a bound of 100 bytes and 40, 30 and 20 held, a frame of 35 drops the 40 and leaves 85.
    while (!order_.empty() && (frames_.size() >= maxFrames_ || bytes_ + length > maxBytes_)) {
        DropLocked(frames_.find(order_.front()));
    }
    try {
        order_.push_back(frame);
        frames_[frame] = Held{std::move(bytes), std::prev(order_.end())};
        bytes_ += length;
    } catch (const std::bad_alloc&) {
        // When the map insertion failed, the index already in the list is taken out again; the
        // byte count was not yet raised.
        if (!order_.empty() && order_.back() == frame && !frames_.count(frame)) {
            order_.pop_back();
        }
    }
}

void FrameCache::Put(uint32_t generation, int32_t frame, const void* bytes, uint32_t length) {
    if (length > maxBytes_ || maxFrames_ == 0) {
        return;
    }
    // Copied outside the lock: the window's steps never wait behind a large frame's copy.
    Put(generation, frame, FrameBytes::Make(bytes, length)); // out of memory: not kept, still shown
}

bool FrameCache::Has(int32_t frame) const {
    std::lock_guard<SyncMutex> hold(lock_);
    return frames_.count(frame) != 0;
}

FrameCache::SharedBytes FrameCache::Peek(int32_t frame) const {
    std::lock_guard<SyncMutex> hold(lock_);
    auto it = frames_.find(frame);
    return it == frames_.end() ? nullptr : it->second.bytes;
}

FrameBlock* FrameCache::MakeBlock(int32_t frame) const {
    FrameBlock* block = MakeSharedFrameBlock(Peek(frame)); // the bytes stay, even if dropped
    if (block) {
        block->Frame = frame;
    }
    return block;
}

void FrameCache::Clear() {
    std::lock_guard<SyncMutex> hold(lock_);
    frames_.clear();
    order_.clear();
    bytes_ = 0;
    ++generation_;
}

bool FrameCache::DropOldest(size_t bytes) {
    std::lock_guard<SyncMutex> hold(lock_);
    if (order_.empty()) {
        return false;
    }
    const size_t before = bytes_;
    // Whole frames go: asked for 50 with frames of 30, it drops two. Memory still shared with
    // other holders is counted too.
    while (!order_.empty() && before - bytes_ < bytes) {
        DropLocked(frames_.find(order_.front()));
    }
    return true;
}

size_t FrameCache::Bytes() const {
    std::lock_guard<SyncMutex> hold(lock_);
    return bytes_;
}

size_t FrameCache::Frames() const {
    std::lock_guard<SyncMutex> hold(lock_);
    return frames_.size();
}

} // namespace tolvane
