// The decoder's cost at wall sizes, natively and under Wine (32- and 64-bit): a camera frame
// decoded by JpegDecoder to the wall's display size against libjpeg-turbo's own decode at the DCT
// scale it uses (what `djpeg -scale 1/N` does), and the resampling pass alone. Median of 31 runs,
// and the fastest of them: on a busy machine the median moves by several per cent from one run to
// the next, the fastest much less, so builds are best compared by it.
//
//   imaging_decode_bench [FRAME.jpg WIDTH HEIGHT]...
// Without arguments: frame 10 of sample event 5 (3840x2160) at 640x360 and of event 4
// (1920x1080) at 480x270, from TOLVANE_EVENTS_DIR (scripts/with-server sets it) or the native
// build's samples.
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/JpegDecoder.h"
#include "imaging/PixelScaler.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Times {
    double median = -1;
    double fastest = -1;
};

template <typename F> Times TimeMs(F run) {
    std::vector<double> ms;
    for (int i = 0; i < 31; ++i) {
        const auto start = Clock::now();
        if (!run()) {
            return {};
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.front()};
}

std::string ReadFile(const std::string& path) {
    std::string candidates[] = {path, "Z:" + path};
    for (const std::string& p : candidates) {
        std::ifstream in(p, std::ios::binary);
        if (in) {
            return std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return {};
}

void Bench(const std::string& path, int width, int height) {
    const std::string bytes = ReadFile(path);
    tolvane::JpegDecoder decoder;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    int w = 0;
    int h = 0;
    if (bytes.empty() || !decoder.ReadSize(data, bytes.size(), &w, &h)) {
        std::printf("%s: no JPEG picture to read\n", path.c_str());
        return;
    }
    const int d = tolvane::JpegDecoder::ScaleDenominator(w, h, width, height);
    const int sw = (w + d - 1) / d;
    const int sh = (h + d - 1) / d;
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    std::vector<uint8_t> scaled(static_cast<size_t>(sw) * sh * 4);
    tjhandle tj = tjInitDecompress();
    const Times ours = TimeMs(
        [&] { return decoder.Decode(data, bytes.size(), width, height, out.data(), width * 4); });
    const Times dct = TimeMs([&] {
        return tjDecompress2(tj, data, static_cast<unsigned long>(bytes.size()), scaled.data(), sw,
                             sw * 4, sh, TJPF_BGRX, TJFLAG_LIMITSCANS | TJFLAG_NOREALLOC) == 0;
    });
    tjDestroy(tj);
    tolvane::PixelScaler scaler;
    const Times pass = TimeMs([&] {
        return scaler.Scale(scaled.data(), sw, sh, sw * 4, out.data(), width, height, width * 4);
    });
    std::printf(
        "%dx%d to %dx%d: decode %.2f ms (fastest %.2f); libjpeg-turbo alone at 1/%d (%dx%d) "
        "%.2f ms (fastest %.2f); resampling alone %.2f ms (fastest %.2f); ratio %.3f "
        "(target 1.2 at most)\n",
        w, h, width, height, ours.median, ours.fastest, d, sw, sh, dct.median, dct.fastest,
        pass.median, pass.fastest, ours.median / dct.median);
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 4) {
        for (int i = 1; i + 2 < argc; i += 3) {
            Bench(argv[i], std::atoi(argv[i + 1]), std::atoi(argv[i + 2]));
        }
        return 0;
    }
    const char* dir = std::getenv("TOLVANE_EVENTS_DIR");
    const std::string events = dir ? dir : TOLVANE_SAMPLE_EVENTS;
    Bench(events + "/5/0010.jpg", 640, 360);
    Bench(events + "/4/0010.jpg", 480, 270);
    return 0;
}
