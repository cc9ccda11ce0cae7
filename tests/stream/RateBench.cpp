// The playback rate against the scripted server on loopback, with the sample events' own JPEG
// frames decoded by libjpeg-turbo: the pacing ratio at each rate (time from Play to the last
// frame against frames / |rate| x interval) with the frames shown, passed over and skipped; the
// requests of a whole reverse play; a step's latency from the frame cache and with a request;
// the cache's size over a 2,000-frame event played forward, backward and stepped.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "imaging/JpegDecoder.h"
#include "playback/NeighbourPictures.h"
#include "playback/StreamContext.h"
#include "tests/stream/RateEvent.h"

namespace tolvane::test {
namespace {

using Clock = std::chrono::steady_clock;

// Finds the sample events: TOLVANE_EVENTS_DIR wins when set, otherwise the path is worked out from
// the executable's own place, so the working directory doesn't matter. From
// .../build/native-release/tests/stream the three steps up reach .../build, giving
// .../build/native/tools/events/samples.
std::string EventsDir() {
    if (const char* dir = std::getenv("TOLVANE_EVENTS_DIR")) {
        return dir;
    }
    char self[4096] = {};
    // readlink writes no terminator, so the string is built from the returned length; a failure
    // (-1) becomes an empty path.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
    path = path.substr(0, path.rfind('/')); // .../build/native-release/tests/stream
    return path + "/../../../native/tools/events/samples";
}

// Reads frames 0 to count - 1, all or none: event 1's frame 7 is /1/0007.jpg under the events
// directory. One absent or empty file makes the whole result empty, which main takes as the sign
// to skip the run.
std::vector<std::string> LoadFrames(int event, int count) {
    std::vector<std::string> frames;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/%d/%04d.jpg", event, i);
        std::ifstream in(EventsDir() + name, std::ios::binary);
        frames.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A file that could not be opened also reads as no bytes, so this one check covers both
        // cases.
        if (frames.back().empty()) {
            return {};
        }
    }
    return frames;
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The process's resident memory in KiB, or -1 where /proc has no VmRSS line. The 6 steps over
// "VmRSS:"; atol then skips the blanks and stops at the unit.
long RssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

// One pacing run. The event number picks the loaded frames, width and height are the decode size,
// and frames must not exceed what was loaded. The rate's sign is the direction; it must not be
// zero, since the time due is divided by it.
struct Pacing {
    int event, width, height, frames;
    double rate;
};

void PacingRow(const std::vector<std::string>& all, const Pacing& p) {
    const std::vector<std::string> frames(all.begin(), all.begin() + p.frames);
    // The server's callback refers to the local frames, so they are declared before it and outlive
    // it. The player comes after both the server and the window it uses, for the same reason.
    EventServer server(p.frames, [&frames](int i) { return frames[static_cast<size_t>(i)]; });
    FrameCollector window;
    FollowLikeTheWindow(window);
    const int start = p.rate < 0 ? p.frames - 1 : 0;
    RatePlayer player(window, server->Port(), p.frames, 100, p.rate, start);
    player->SetDecodeSize(p.width, p.height);
    const Clock::time_point played = Clock::now();
    player->IssueCommand(StreamCommand::Play);
    window.WaitForEnds(1, 120000);
    const uint32_t passed = player->FramesPassedOver.load();
    const uint32_t skipped = player->FramesSkipped.load();
    // The end can be told before the collector has taken the last frame. Only frames neither
    // passed over nor skipped arrive: of 100 with 60 passed over and 5 skipped, 35 are waited for.
    window.WaitForFrames(static_cast<size_t>(p.frames) - passed - skipped, 5000);
    const std::vector<Clock::time_point> times = window.FrameTimes();
    const double took = times.empty() ? 0 : Ms(times.back() - played);
    // 100 frames at 4x or -4x are due in 100 x 100 / 4 = 2500 ms. This counts one interval per
    // frame, though n frames have n - 1 gaps: 20 frames at 0.25x span 19 x 400 = 7600 ms of the
    // 8000 due, so a ratio a little under 1 is no sign of running fast.
    const double due = p.frames * 100.0 / std::abs(p.rate);
    std::printf("pacing event %d at %dx%d, rate %g: ratio %.3f (%.0f ms / %.0f ms), shown %zu, "
                "passed over %u, skipped %u, requests %d\n",
                p.event, p.width, p.height, p.rate, took / due, took, due, times.size(), passed,
                skipped, server->Connections());
    player.Close();
}

// Takes its own copy to sort. There must be at least one value. With 100 values the median is the
// one at index 50 and the p99 the one at index 99, which is the slowest of them.
void Percentiles(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%s: median %.3f ms, p99 %.3f ms (%zu)\n", what, ms[ms.size() / 2],
                ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.size());
}

// A step from the cache decoded in the step is a copy out of it and a decode at the display
// size; with the frame decoded ahead (the frames beside the one on screen, while paused), a copy
// and the picture taken; with a request, a one-frame request answered by the server and decoded
// by the worker. The window's own part of a step (the blit, slider and label under Wine) is
// player_step_bench's.
void StepLatency(const std::vector<std::string>& frames, int width, int height) {
    // MakeBlock gives null for a frame the cache doesn't hold, and the loops below use its result
    // directly, so the whole event has to fit within the cache's bounds.
    FrameCache cache;
    for (size_t i = 0; i < frames.size(); ++i) {
        cache.Put(cache.Generation(), static_cast<int32_t>(i), frames[i].data(),
                  static_cast<uint32_t>(frames[i].size()));
    }
    JpegDecoder decoder;
    // Four bytes a pixel with no padding between rows, matching the width * 4 stride passed to
    // Decode. The buffer is reused, so its allocation stays out of the timings.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    std::vector<double> fromCache;
    std::vector<double> decodeOnly;
    for (int k = 0; k < 100; ++k) {
        const int32_t frame = static_cast<int32_t>(k % frames.size());
        const Clock::time_point t0 = Clock::now();
        FrameBlock* block = cache.MakeBlock(frame);
        const uint8_t* bytes = LockFrameMemory(block->Memory);
        decoder.Decode(bytes, block->Length, width, height, pixels.data(), width * 4);
        UnlockFrameMemory(block->Memory);
        FreeFrameBlock(block);
        fromCache.push_back(Ms(Clock::now() - t0));
        const std::string& f = frames[static_cast<size_t>(frame)];
        // The same frame decoded again straight from the loaded bytes: the difference between the
        // two figures is what the cache adds to a step.
        const Clock::time_point t1 = Clock::now();
        decoder.Decode(reinterpret_cast<const uint8_t*>(f.data()), f.size(), width, height,
                       pixels.data(), width * 4);
        decodeOnly.push_back(Ms(Clock::now() - t1));
    }
    Percentiles("step from the cache (copy and decode)", fromCache);
    Percentiles("one decode alone", decodeOnly);

    NeighbourPictures pictures;
    PictureLook look;
    look.width = width;
    look.height = height;
    look.generation = cache.Generation();
    std::vector<double> decodedAhead;
    // Starts mid-event and turns round at either end, so each step lands on a real frame next to
    // the last one. With 100 frames it climbs from 50 to 99, then walks back.
    int32_t onScreen = static_cast<int32_t>(frames.size()) / 2;
    int32_t direction = 1;
    for (int k = 0; k < 100; ++k) {
        if (onScreen + direction < 0 ||
            onScreen + direction >= static_cast<int32_t>(frames.size())) {
            direction = -direction;
        }
        pictures.Prepare(cache, {onScreen - 1, onScreen + 1}, look);
        // Waiting for the decoding ahead happens before the clock starts; timed too early, the
        // step would include the decode it is meant to leave out.
        while (!pictures.Settled()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        onScreen += direction;
        const Clock::time_point t0 = Clock::now();
        FrameBlock* block = cache.MakeBlock(onScreen); // kept for snapshots, as a step keeps it
        // Asked for with the same look that Prepare was given, so size and cache generation agree.
        FrameBitmap picture = pictures.Take(onScreen, look);
        decodedAhead.push_back(Ms(Clock::now() - t0));
        if (!picture) {
            std::printf("step %d: no picture decoded ahead (NOT EXPECTED)\n", k);
        }
        // The step owns both the picture and the block; they are released after the time is taken,
        // so freeing is not part of this figure.
        FreeFrameBitmap(picture);
        FreeFrameBlock(block);
    }
    Percentiles("step from the cache decoded ahead (copy and take)", decodedAhead);

    // The last argument ends each answer after one frame, so every step needs a request of its
    // own.
    EventServer server(
        static_cast<int>(frames.size()),
        [&frames](int i) { return frames[static_cast<size_t>(i)]; }, 1);
    FrameCollector window;
    RatePlayer player(window, server->Port(), static_cast<int>(frames.size()), 100, 1, 0);
    player->SetDecodeSize(width, height);
    std::vector<double> withRequest;
    for (int k = 0; k < 100; ++k) {
        player->SetRequestPath(
            RatePlayer::ToU16("event?framestart=" + std::to_string(k % frames.size())));
        const Clock::time_point t0 = Clock::now();
        player->IssueCommand(StreamCommand::ShowFirstFrame);
        // Each step brings one frame, so step k is done at k + 1 frames in total. The latency uses
        // the collector's receipt time, not the moment this wait returned.
        window.WaitForFrames(static_cast<size_t>(k + 1), 5000);
        withRequest.push_back(Ms(window.FrameTimes().back() - t0));
    }
    Percentiles("step with a one-frame request (request, decode, queue)", withRequest);
    player.Close();
}

// 2,000 frames of 100 KB: 200 MB, three times the cache's 64 MiB bound.
void CacheMemory() {
    const int frames = 2000;
    // The padding brings each frame to a little over 100,000 bytes, while EventFrame(i) keeps its
    // index in the data.
    const auto frame = [](int i) { return EventFrame(i) + Bytes(100000, 'm'); };
    EventServer server(frames, frame, 64);
    FrameCollector window;
    FollowLikeTheWindow(window);
    RatePlayer player(window, server->Port(), frames, 50, 16, 0);
    // Prints the cache's frames and bytes beside its bounds, with the process's memory, so growth
    // outside the cache shows too. The shift by 20 turns bytes into MiB.
    const auto report = [&](const char* when) {
        std::printf(
            "cache after %s: %zu frames, %.1f MiB (bound %zu frames, %zu MiB); RSS %ld KiB\n", when,
            player->Cache.Frames(), player->Cache.Bytes() / 1048576.0, kFrameCacheFrames,
            kFrameCacheBytes >> 20, RssKiB());
    };
    report("nothing");
    player->IssueCommand(StreamCommand::Play);
    window.WaitForEnds(1, 300000);
    report("forward at 16x");
    // Connections are counted from the server's start, so the forward play's are subtracted below.
    const int before = server->Connections();
    // Rate and start path are set before Play is issued; 1999 is the last frame. Ends are counted
    // over the player's life, hence the wait for the second.
    player->SetPlaybackRate(-16);
    player->SetRequestPath(u"event?framestart=1999");
    player->IssueCommand(StreamCommand::Play);
    window.WaitForEnds(2, 300000);
    report("backward at -16x");
    std::printf("requests of that reverse play: %d\n", server->Connections() - before);
    // Looks up frames 0, 10, 20 up to 1990, across the whole event and not just the part still
    // cached. Each block is freed at once, so the next report shows what the lookups leave behind.
    for (int k = 0; k < 200; ++k) {
        FreeFrameBlock(player->Cache.MakeBlock(k * 10 % frames));
    }
    report("200 steps");
    player.Close();
}

// The requests of one reverse play of a whole event from a cold cache: frames / 32 + 2 at most.
void ReverseRequests(const std::vector<std::string>& frames) {
    EventServer server(static_cast<int>(frames.size()),
                       [&frames](int i) { return frames[static_cast<size_t>(i)]; });
    FrameCollector window;
    const int n = static_cast<int>(frames.size());
    RatePlayer player(window, server->Port(), n, 100, -16, n - 1);
    player->IssueCommand(StreamCommand::Play);
    window.WaitForEnds(1, 60000);
    // For 100 frames the target prints as 5.1, while blocks of 32 read from 68, 36, 4 and 0 make
    // four requests. The target is printed for comparison and not enforced.
    std::printf("reverse play of %d frames from a cold cache: %d requests (target %d / 32 + 2 = "
                "%.1f)\n",
                n, server->Connections(), n, n / 32.0 + 2);
    player.Close();
}

} // namespace
} // namespace tolvane::test

// Runs the pacing rows first, then the reverse requests, the step latencies and the cache's
// memory. The figures are for reading: the exit code is 0 whatever they show, and also when the
// samples are absent.
int main() {
    using tolvane::test::Pacing;
    const std::vector<std::string> one = tolvane::test::LoadFrames(1, 100);
    const std::vector<std::string> four = tolvane::test::LoadFrames(4, 50);
    if (one.empty() || four.empty()) {
        std::printf("rate_bench: skipped, no sample events (build native first, or set "
                    "TOLVANE_EVENTS_DIR)\n");
        return 0;
    }
    // Frame counts stay within the 100 loaded for event 1 and the 50 for event 4. The quarter-rate
    // row uses only 20, as each of its frames lasts 400 ms.
    const Pacing rows[] = {
        {1, 320, 240, 20, 0.25}, {1, 320, 240, 100, 2},   {1, 320, 240, 100, 4},
        {1, 320, 240, 100, 16},  {4, 1920, 1080, 50, 2},  {4, 1920, 1080, 50, 4},
        {4, 640, 360, 50, 2},    {4, 640, 360, 50, 4},    {1, 320, 240, 100, -1},
        {1, 320, 240, 100, -4},  {4, 1920, 1080, 50, -1}, {4, 1920, 1080, 50, -4},
    };
    for (const Pacing& p : rows) {
        tolvane::test::PacingRow(p.event == 1 ? one : four, p);
    }
    tolvane::test::ReverseRequests(one);
    std::printf("-- steps on event 1 at 320x240\n");
    tolvane::test::StepLatency(one, 320, 240);
    std::printf("-- steps on event 4 at 1920x1080\n");
    tolvane::test::StepLatency(four, 1920, 1080);
    tolvane::test::CacheMemory();
    return 0;
}
