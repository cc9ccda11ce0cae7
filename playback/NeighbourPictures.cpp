#include "playback/NeighbourPictures.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "playback/DecodePool.h"
#include "playback/DecodeTurns.h"
#include "playback/FrameCache.h"
#include "playback/ThreadSync.h"

namespace tolvane {

namespace {

bool IsJpeg(const FrameCache::SharedBytes& bytes) {
    return bytes && bytes->size() >= 3 && (*bytes)[0] == 0xFF && (*bytes)[1] == 0xD8;
}

struct Slot {
    uint64_t id = 0;
    int32_t frame = 0;
    PictureLook look;
    FrameCache::SharedBytes bytes;
    FrameBitmap picture = nullptr; // decoded, ours until taken
    bool decoding = false;
};

FrameBitmap DecodePicture(JpegDecoder& decoder, const FrameBytes& bytes, const PictureLook& look) {
    DecodeTurn turn; // in turn with every other decode of the process
    return DecodeJpegPicture(decoder, bytes.data(), bytes.size(), look.region, look.width,
                             look.height, nullptr);
}

void FreeAll(const std::vector<FrameBitmap>& pictures) {
    for (FrameBitmap picture : pictures) {
        FreeFrameBitmap(picture);
    }
}

} // namespace

bool SameLook(const PictureLook& a, const PictureLook& b) {
    return a.width == b.width && a.height == b.height && a.generation == b.generation &&
           a.region.left == b.region.left && a.region.top == b.region.top &&
           a.region.width == b.region.width && a.region.height == b.region.height;
}

// What the window and the decoding job share; the job holds it as long as it runs.
struct NeighbourPictures::Shared {
    mutable SyncMutex lock;
    SyncCondition changed;
    std::vector<Slot> slots;
    uint64_t nextId = 1;
    bool jobRunning = false; // on the process's decode pool, or on its way there
    bool stop = false;
    uint32_t taken = 0;
    std::unique_ptr<JpegDecoder> decoder; // only the running job uses it
};

namespace {

using Shared = NeighbourPictures::Shared;

// The job, on a thread of the process's decode pool (so that paused controls add no threads of
// their own): decodes the slots waiting, one at a time, and ends when none is left. A slot
// dropped while it decoded is gone when it is done; its picture is freed here.
void RunDecodes(const std::shared_ptr<Shared>& s) {
    std::unique_lock<SyncMutex> hold(s->lock);
    if (!s->decoder) {
        s->decoder.reset(new (std::nothrow) JpegDecoder);
    }
    JpegDecoder* decoder = s->decoder.get();
    while (!s->stop && decoder) {
        auto next = std::find_if(s->slots.begin(), s->slots.end(),
                                 [](const Slot& slot) { return !slot.picture && !slot.decoding; });
        if (next == s->slots.end()) {
            break;
        }
        next->decoding = true;
        const uint64_t id = next->id;
        const PictureLook look = next->look;
        const FrameCache::SharedBytes bytes = next->bytes;
        hold.unlock();
        FrameBitmap picture = DecodePicture(*decoder, *bytes, look);
        hold.lock();
        auto mine = std::find_if(s->slots.begin(), s->slots.end(),
                                 [id](const Slot& slot) { return slot.id == id; });
        if (mine != s->slots.end() && picture && !s->stop) {
            mine->picture = picture;
            mine->decoding = false;
            mine->bytes.reset(); // its share of the bytes is not needed any more
        } else {
            if (mine != s->slots.end()) {
                s->slots.erase(mine); // not decodable: a step decodes it itself
            }
            hold.unlock();
            FreeFrameBitmap(picture);
            hold.lock();
        }
        s->changed.notify_all();
    }
    // Waiting slots of a job that could not make its decoder are left for the next one.
    for (Slot& slot : s->slots) {
        slot.decoding = false;
    }
    s->jobRunning = false;
    s->changed.notify_all();
}

} // namespace

NeighbourPictures::NeighbourPictures() : shared_(std::make_shared<Shared>()) {}

NeighbourPictures::~NeighbourPictures() {
    std::vector<FrameBitmap> dropped;
    {
        std::lock_guard<SyncMutex> hold(shared_->lock);
        shared_->stop = true;
        for (const Slot& slot : shared_->slots) {
            if (slot.picture) {
                dropped.push_back(slot.picture);
            }
        }
        shared_->slots.clear();
    }
    shared_->changed.notify_all();
    FreeAll(dropped);
}

void NeighbourPictures::Prepare(const FrameCache& cache, std::initializer_list<int32_t> frames,
                                const PictureLook& look) {
    std::vector<int32_t> wanted;
    for (int32_t frame : frames) {
        if (wanted.size() < kNeighbourPictures &&
            std::find(wanted.begin(), wanted.end(), frame) == wanted.end()) {
            wanted.push_back(frame);
        }
    }
    std::vector<FrameBitmap> dropped;
    Shared& s = *shared_;
    std::unique_lock<SyncMutex> hold(s.lock);
    auto unwanted = [&](const Slot& slot) {
        return !SameLook(slot.look, look) ||
               std::find(wanted.begin(), wanted.end(), slot.frame) == wanted.end();
    };
    for (const Slot& slot : s.slots) {
        if (slot.picture && unwanted(slot)) {
            dropped.push_back(slot.picture);
        }
    }
    s.slots.erase(std::remove_if(s.slots.begin(), s.slots.end(), unwanted), s.slots.end());
    if (look.width > 0 && look.height > 0) {
        for (int32_t frame : wanted) {
            if (std::any_of(s.slots.begin(), s.slots.end(),
                            [frame](const Slot& slot) { return slot.frame == frame; })) {
                continue;
            }
            FrameCache::SharedBytes bytes = cache.Peek(frame);
            if (!IsJpeg(bytes)) {
                continue; // not read yet, or not a JPEG: a step takes its usual way
            }
            try {
                s.slots.push_back(Slot{s.nextId++, frame, look, std::move(bytes)});
            } catch (const std::bad_alloc&) {
                break;
            }
        }
    }
    const bool waiting = std::any_of(s.slots.begin(), s.slots.end(), [](const Slot& slot) {
        return !slot.picture && !slot.decoding;
    });
    if (waiting && !s.jobRunning) {
        s.jobRunning = true;
        std::shared_ptr<Shared> share = shared_;
        bool queued = false;
        try {
            queued = RunOnDecodePool([share] { RunDecodes(share); });
        } catch (const std::bad_alloc&) {
            // Not decoded ahead: a step decodes its frame itself.
        }
        if (!queued) {
            s.jobRunning = false;
            s.slots.erase(std::remove_if(s.slots.begin(), s.slots.end(),
                                         [](const Slot& slot) { return !slot.picture; }),
                          s.slots.end());
        }
    }
    hold.unlock();
    s.changed.notify_all();
    FreeAll(dropped);
}

FrameBitmap NeighbourPictures::Take(int32_t frame, const PictureLook& look) {
    std::lock_guard<SyncMutex> hold(shared_->lock);
    auto it = std::find_if(shared_->slots.begin(), shared_->slots.end(), [&](const Slot& slot) {
        return slot.frame == frame && slot.picture && SameLook(slot.look, look);
    });
    if (it == shared_->slots.end()) {
        return nullptr;
    }
    FrameBitmap picture = it->picture;
    shared_->slots.erase(it);
    ++shared_->taken;
    return picture;
}

bool NeighbourPictures::Ready(int32_t frame, const PictureLook& look) const {
    std::lock_guard<SyncMutex> hold(shared_->lock);
    return std::any_of(shared_->slots.begin(), shared_->slots.end(), [&](const Slot& slot) {
        return slot.frame == frame && slot.picture && SameLook(slot.look, look);
    });
}

void NeighbourPictures::Clear() {
    std::vector<FrameBitmap> dropped;
    {
        std::lock_guard<SyncMutex> hold(shared_->lock);
        for (const Slot& slot : shared_->slots) {
            if (slot.picture) {
                dropped.push_back(slot.picture);
            }
        }
        shared_->slots.clear();
    }
    FreeAll(dropped);
}

size_t NeighbourPictures::Held() const {
    std::lock_guard<SyncMutex> hold(shared_->lock);
    return static_cast<size_t>(std::count_if(shared_->slots.begin(), shared_->slots.end(),
                                             [](const Slot& slot) { return slot.picture; }));
}

bool NeighbourPictures::Settled() const {
    std::lock_guard<SyncMutex> hold(shared_->lock);
    return std::all_of(shared_->slots.begin(), shared_->slots.end(),
                       [](const Slot& slot) { return slot.picture; });
}

uint32_t NeighbourPictures::Taken() const {
    std::lock_guard<SyncMutex> hold(shared_->lock);
    return shared_->taken;
}

} // namespace tolvane
