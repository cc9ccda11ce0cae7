// Feeds arbitrary bytes to the GIF walk and checks what every caller relies on: reads stay in the
// data (the sanitizers see to that), counting and cutting agree, and every cut frame is a GIF of
// the data's own header, frame bytes from the data, and a trailer.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "imaging/GifBlockMemory.h"
#include "imaging/GifFrameSplitter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tolvane;
    if (size > UINT32_MAX) {
        return 0;
    }
    GifWalk walk;
    GifScreen screen;
    if (!GifBeginWalk(walk, data, static_cast<uint32_t>(size), &screen)) {
        return 0;
    }
    const uint32_t first = GifFirstBlockOffset(walk);
    size_t counted = 0;
    uint32_t previous = walk.parseOffset;
    while (GifSkipFrame(walk)) {
        if (walk.parseOffset <= previous || walk.parseOffset > size) {
            std::abort(); // the walk must move forward and stay inside
        }
        previous = walk.parseOffset;
        ++counted;
    }
    walk.parseOffset = first;
    size_t cut = 0;
    GifCut frame;
    while (GifCutFrame(walk, &frame)) {
        const auto* bytes = static_cast<const uint8_t*>(frame.block);
        if (frame.length < first + 2 || frame.length > size + 1 ||
            std::memcmp(bytes, data, first) != 0 || bytes[frame.length - 1] != 0x3B ||
            frame.disposal > 7 || frame.left < 0 || frame.left > 0xFFFF || frame.top < 0 ||
            frame.top > 0xFFFF || (!frame.hasDelay && (frame.delay != 0 || frame.disposal != 0))) {
            std::abort();
        }
        FreeGifBlock(frame.block);
        ++cut;
    }
    if (cut != counted) {
        std::abort();
    }
    return 0;
}
