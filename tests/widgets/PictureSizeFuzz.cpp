// Feeds arbitrary bytes to the picture-size probe and checks what the decoders rely on: reads
// stay in the data (the sanitizers see to that), a size is only reported for a known signature,
// the limits agree with the verdict, and a header-sized format does not change its answer when
// more bytes follow what it read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/PictureSize.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tolvane;
    PictureSize found;
    const bool sized = ProbePictureSize(data, size, &found);
    if (sized != (found.format != PictureFormat::Unknown)) {
        std::abort();
    }
    if (PictureMayBeDecoded(data, size) != (sized && PictureSizeAllowed(found))) {
        std::abort();
    }
    if (!sized) {
        if (found.width != 0 || found.height != 0 || found.images != 0) {
            std::abort();
        }
        return 0;
    }
    if (found.decodedPixels < uint64_t{found.width} * found.height) {
        std::abort();
    }
    if (found.format == PictureFormat::Gif) {
        if (size < 13 || std::memcmp(data, "GIF", 3) != 0 ||
            found.width < (uint32_t{data[6]} | (uint32_t{data[7]} << 8)) ||
            found.height < (uint32_t{data[8]} | (uint32_t{data[9]} << 8))) {
            std::abort();
        }
        return 0;
    }
    if (found.images != 1 || (found.format == PictureFormat::Jpeg &&
                              (data[0] != 0xFF || found.width == 0 || found.height == 0))) {
        std::abort();
    }
    std::vector<uint8_t> longer(data, data + size);
    longer.insert(longer.end(), 64, 0xFF);
    PictureSize again;
    if (!ProbePictureSize(longer.data(), longer.size(), &again) || again.width != found.width ||
        again.height != found.height || again.format != found.format) {
        std::abort();
    }
    return 0;
}
