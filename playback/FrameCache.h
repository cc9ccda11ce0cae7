// The bytes of the frames read most recently, by their index in the event, so that steps and
// reverse play over frames already read need no request. Bounded by bytes and by frames; the
// oldest frame put in goes first. Shared by the worker (which puts every frame it reads) and the
// window (which steps from it); every operation holds the lock for one step only. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include "playback/FrameBytes.h"
#include "playback/ThreadSync.h"

namespace tolvane {

struct FrameBlock;

constexpr size_t kFrameCacheBytes = 64u << 20;
constexpr size_t kFrameCacheFrames = 1000;

class FrameCache {
public:
    using SharedBytes = SharedFrameBytes;

    explicit FrameCache(size_t maxBytes = kFrameCacheBytes, size_t maxFrames = kFrameCacheFrames);
    FrameCache(const FrameCache&) = delete;
    FrameCache& operator=(const FrameCache&) = delete;

    // The cache's current generation; Clear starts a new one. A frame read under an older one
    // (another event, another cookie) is not put in.
    uint32_t Generation() const;
    // Keeps a frame's bytes, shared with whoever else holds them (in place of any held for the
    // same index), first dropping the oldest frames as the bounds need. A frame larger than the
    // whole bound is not kept.
    void Put(uint32_t generation, int32_t frame, SharedBytes bytes);
    // Keeps a copy of a frame's bytes, as Put does.
    void Put(uint32_t generation, int32_t frame, const void* bytes, uint32_t length);
    bool Has(int32_t frame) const;
    // The bytes held for a frame, shared (not copied): they stay valid for the holder even when
    // the cache drops the frame. Null when it is not held.
    SharedBytes Peek(int32_t frame) const;
    // A new queue record sharing the frame's bytes (not copied), or null when it is not held
    // (or memory ran out).
    FrameBlock* MakeBlock(int32_t frame) const;
    // Drops every frame and starts a new generation (a new event or a new cookie).
    void Clear();
    // Drops the oldest frames until `bytes` of them went, or none is left; false when none was
    // held. For when memory runs out: a frame to show comes before frames kept for steps.
    bool DropOldest(size_t bytes);

    size_t Bytes() const;
    size_t Frames() const;

private:
    struct Held {
        SharedBytes bytes;
        std::list<int32_t>::iterator age;
    };
    void DropLocked(std::map<int32_t, Held>::iterator it);

    const size_t maxBytes_;
    const size_t maxFrames_;
    mutable SyncMutex lock_;
    std::map<int32_t, Held> frames_;
    std::list<int32_t> order_; // oldest first
    size_t bytes_ = 0;
    uint32_t generation_ = 0;
};

} // namespace tolvane
