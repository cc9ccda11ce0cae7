/*
 * Makes shared blocks of frame bytes and recycles them through a pool. Make fills a block from the
 * pool or a new one, and the shared pointer's deleter hands it back through Give when the last
 * holder lets go. A block is either in the pool or out with holders, so Make writes to it without
 * a lock.
 */
#include "playback/FrameBytes.h"

#include <cstring>
#include <mutex>
#include <new>

namespace tolvane {

SharedFrameBytes FrameBytes::Make(const void* bytes, uint32_t length,
                                  const std::shared_ptr<FrameBytesPool>& pool) {
    FrameBytes* made = pool ? pool->Take(length) : nullptr;
    if (made) {
        if (length) {
            std::memcpy(made->data_, bytes, length);
        }
        made->size_ = length;
    } else {
        FrameMemory memory = AllocFrameMemory(bytes, length);
        if (!memory) {
            return nullptr;
        }
        // Locked until the block is freed, so it never moves.
        auto* data = length ? const_cast<uint8_t*>(LockFrameMemory(memory)) : nullptr;
        // An empty frame has no data pointer and is still a valid block; null data counts as a
        // failed lock only when there is a length.
        made = length && !data ? nullptr : new (std::nothrow) FrameBytes(memory, data, length);
        if (!made) {
            if (data) {
                UnlockFrameMemory(memory);
            }
            FreeFrameMemory(memory);
            return nullptr;
        }
    }
    try {
        if (!pool) {
            return SharedFrameBytes(made);
        }
        // The deleter holds a share of the pool, so the pool outlives every block still out.
        std::shared_ptr<FrameBytesPool> back = pool;
        return SharedFrameBytes(
            made, [back](const FrameBytes* gone) { back->Give(const_cast<FrameBytes*>(gone)); });
    } catch (const std::bad_alloc&) {
        return nullptr; // the block went with it
    }
}

FrameBytes::~FrameBytes() {
    if (data_) {
        UnlockFrameMemory(memory_);
    }
    FreeFrameMemory(memory_);
}

FrameBytesPool::FrameBytesPool(size_t keep) : keep_(keep) {
    // Give runs inside a deleter, which must not throw; with the room reserved here its push_back
    // never allocates.
    kept_.reserve(keep_);
}

FrameBytesPool::~FrameBytesPool() {
    for (FrameBytes* bytes : kept_) {
        delete bytes;
    }
}

size_t FrameBytesPool::Kept() const {
    std::lock_guard<SyncMutex> hold(lock_);
    return kept_.size();
}

FrameBytes* FrameBytesPool::Take(uint32_t length) {
    std::lock_guard<SyncMutex> hold(lock_);
    size_t best = kept_.size();
    for (size_t i = 0; i < kept_.size(); ++i) {
        const uint32_t capacity = kept_[i]->capacity_;
        if (capacity >= length && capacity <= FrameRoomFor(length) &&
            (best == kept_.size() || capacity < kept_[best]->capacity_)) {
            best = i;
        }
    }
    if (best == kept_.size()) {
        return nullptr;
    }
    FrameBytes* taken = kept_[best];
    // The last block fills the gap, as the order of the kept blocks carries no meaning.
    kept_[best] = kept_.back();
    kept_.pop_back();
    return taken;
}

void FrameBytesPool::Give(FrameBytes* bytes) {
    FrameBytes* freed = bytes;
    {
        std::lock_guard<SyncMutex> hold(lock_);
        if (kept_.size() < keep_) {
            kept_.push_back(bytes); // within the room reserved
            freed = nullptr;
        } else if (keep_ != 0) {
            // With 50 and 90 kept in a pool of two, a block of 70 replaces the 50, while one of 40
            // is itself freed.
            size_t smallest = 0;
            for (size_t i = 1; i < kept_.size(); ++i) {
                if (kept_[i]->capacity_ < kept_[smallest]->capacity_) {
                    smallest = i;
                }
            }
            if (kept_[smallest]->capacity_ < bytes->capacity_) {
                freed = kept_[smallest];
                kept_[smallest] = bytes;
            }
        }
    }
    delete freed; // outside the lock: freeing a large block may take a while
}

} // namespace tolvane
