// Decoded pictures of the frames beside the one on screen while playback is paused, so that a
// step shows a picture decoded ahead instead of decoding in the step. The window names the
// frames a step would go to; a job on the process's decode pool decodes them from the frame
// cache's bytes at the picture's size and zoom, and the window takes one when the step comes. At
// most kNeighbourPictures are held; a picture decoded for another size, zoom or cache generation
// (another event or cookie) is never handed out. Portable: the pictures are FrameBitmaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "imaging/JpegDecoder.h"
#include "playback/FrameBitmap.h"

namespace tolvane {

class FrameCache;

// The frame before and the frame after the one on screen.
constexpr size_t kNeighbourPictures = 2;

// What a picture is decoded for: the picture's size, the zoomed part of the frame, and the frame
// cache's generation the bytes came from.
struct PictureLook {
    int32_t width = 0;
    int32_t height = 0;
    DecodeRegion region;
    uint32_t generation = 0;
};
bool SameLook(const PictureLook& a, const PictureLook& b);

class NeighbourPictures {
public:
    NeighbourPictures();
    // Frees every picture held; a decode still running ends on its own and frees its picture.
    ~NeighbourPictures();
    NeighbourPictures(const NeighbourPictures&) = delete;
    NeighbourPictures& operator=(const NeighbourPictures&) = delete;

    // The pictures wanted now: those of `frames` (the first kNeighbourPictures of them) that the
    // cache holds as JPEG, for `look`. Pictures of other frames or another look are dropped; the
    // ones missing are decoded by a job on the decode pool (playback/DecodePool.h).
    void Prepare(const FrameCache& cache, std::initializer_list<int32_t> frames,
                 const PictureLook& look);
    // The picture of `frame` decoded for `look`, now the caller's (FreeFrameBitmap); null when
    // it is not decoded (yet), or decoded for another look.
    FrameBitmap Take(int32_t frame, const PictureLook& look);
    // Whether Take would hand out the picture now.
    bool Ready(int32_t frame, const PictureLook& look) const;
    // Drops every picture and every decode waiting (playing again, another event or cookie).
    void Clear();

    // Pictures decoded and held now, and pictures handed out so far; whether no decode is
    // waiting or running (for tests and benchmarks).
    size_t Held() const;
    uint32_t Taken() const;
    bool Settled() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace tolvane
