// The playback rate through the whole player window under Wine, against the sample recording
// server (scripts/bench runs it beside scripts/with-server): for each rate, the time from
// StartPlayback to the event's last frame on screen (frame 0 backward) against
// frames / |rate| x interval, with the frames the picture showed and those the worker passed
// over or skipped. The same rows as rate_bench's, which drives the worker natively.
// Then the process's memory over event 7 (2,000 frames of 1920x1080, about 500 MB, several
// times the frame cache's bound) played forward at 16x, backward at -16x and stepped 100 times
// each way, with a sample after each quarter of each phase and the peak: committed memory (the
// address space walked), what GetProcessMemoryInfo reports, the cache's own bytes, the bytes in
// use in the heaps and the GDI objects.
#include <windows.h>

#include <ole2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "playback/StreamContext.h"
#include "tests/player/PlayerHarness.h"

namespace tolvane::test {
namespace {

struct Row {
    int32_t event;
    int32_t width;
    int32_t height;
    int32_t frames; // the first frames of the event only, at its own interval
    double rate;
};

void PacingRow(const Row& row) {
    SampleEvent event;
    if (!LoadSampleEvent(row.event, &event)) {
        std::printf("pacing: no event %d\n", row.event);
        return;
    }
    PlayerHost host;
    host.UseEvent(event, 0);
    const double interval =
        static_cast<double>(event.End - event.Start) * 1000.0 / static_cast<double>(event.Frames);
    PlayerSettings& s = host.Settings();
    s.FrameCount = static_cast<uint32_t>(row.frames);
    s.EventEndTime = event.Start + static_cast<uint64_t>(row.frames * interval / 1000.0);
    s.ViewWidth = row.width;
    s.ViewHeight = row.height;
    s.PlaybackRate = row.rate;
    if (!host.CreatePlayer()) {
        std::printf("pacing: the player window could not be made\n");
        return;
    }
    CMainDialog& player = host.Player();
    const int32_t last = row.rate < 0 ? 0 : row.frames - 1;
    int32_t shown = 0;
    int32_t before = player.GetShownFrame();
    const double due = row.frames * interval / std::abs(row.rate);
    const double start = NowMs();
    player.StartPlayback();
    double reached = 0;
    PumpUntil(
        [&] {
            const int32_t now = player.GetShownFrame();
            if (now != before) {
                ++shown;
                before = now;
            }
            if (now == last && reached == 0) {
                reached = NowMs();
            }
            return reached != 0;
        },
        static_cast<int>(due * 3 + 10000));
    const StreamContext* context = player.GetStreamContext();
    const double took = reached - start;
    std::printf("pacing event %d at %dx%d, %d frames, rate %g: ratio %.3f (%.0f ms / %.0f ms), "
                "shown %d, passed over %u, skipped %u, requests %u%s\n",
                row.event, row.width, row.height, row.frames, row.rate, took / due, took, due,
                shown, context->FramesPassedOver.load(), context->FramesSkipped.load(),
                context->StreamsOpened.load(), reached == 0 ? " (THE END NEVER CAME)" : "");
}

double Mib(size_t bytes) {
    return static_cast<double>(bytes) / 1048576.0;
}

// The bytes in use in the process's heaps, walked block by block: what committed memory grows
// by when something is kept, against what it grows by as the heaps' free space is cut up. Under
// Wine a walk now and then goes round for ever (HeapWalk keeps answering, the heap locked), so it
// is given up after 200,000 entries (the heaps here hold a few thousand); false then.
bool HeapBytesInUse(size_t* total) {
    HANDLE heaps[64];
    const DWORD count = std::min<DWORD>(::GetProcessHeaps(64, heaps), 64);
    *total = 0;
    long left = 200000;
    for (DWORD i = 0; i < count && left > 0; ++i) {
        if (!::HeapLock(heaps[i])) {
            continue;
        }
        PROCESS_HEAP_ENTRY entry = {};
        while (--left > 0 && ::HeapWalk(heaps[i], &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
                *total += entry.cbData;
            }
        }
        ::HeapUnlock(heaps[i]);
    }
    return left > 0;
}

// Samples of the process's memory, printed as they are taken, and the peak of every figure
// between them.
class MemorySamples {
public:
    explicit MemorySamples(const StreamContext& context) : context_(context) {}

    // A look at most every 20 ms for the peak: the walk of the address space is not free.
    void Watch(const std::string& phase) {
        const double now = NowMs();
        if (now - watched_ >= 20) {
            watched_ = now;
            Peak(phase, CommittedBytes(), ReportedPrivateBytes(), context_.Cache.Bytes());
        }
    }
    void Take(const std::string& phase, const char* sample, int32_t frame) {
        const size_t committed = CommittedBytes();
        const size_t reported = ReportedPrivateBytes();
        const size_t cached = context_.Cache.Bytes();
        size_t inUse = 0;
        const bool walked = HeapBytesInUse(&inUse);
        Peak(phase, committed, reported, cached);
        char heaps[32] = "     ? (walk given up)";
        if (walked) {
            std::snprintf(heaps, sizeof heaps, "%6.1f MiB", Mib(inUse));
        }
        std::printf("memory %-12s %-4s frame %4d: committed %6.1f MiB, reported %6.1f MiB, cache "
                    "%5.1f MiB (%3zu frames), heaps in use %s, GDI objects %lu\n",
                    phase.c_str(), sample, frame, Mib(committed), Mib(reported), Mib(cached),
                    context_.Cache.Frames(), heaps, static_cast<unsigned long>(GdiObjects()));
        // Flat from the first sample after the cache filled (within one frame of its bound).
        if (filled_ == 0 && cached + (512u << 10) >= kFrameCacheBytes) {
            filled_ = committed;
        }
        if (filled_ != 0) {
            lowest_ = std::min(lowest_, committed);
            highest_ = std::max(highest_, committed);
            if (walked) {
                leastInUse_ = std::min(leastInUse_, inUse);
                mostInUse_ = std::max(mostInUse_, inUse);
            }
        }
    }
    void Summary() const {
        std::printf(
            "memory peak: committed %.1f MiB (%s), reported %.1f MiB, cache %.1f MiB (bound "
            "%zu MiB and %zu frames)\n",
            Mib(peakCommitted_), peakPhase_.c_str(), Mib(peakReported_), Mib(peakCached_),
            kFrameCacheBytes >> 20, kFrameCacheFrames);
        if (filled_ == 0) {
            std::printf("memory: the cache never reached its bound (NOT EXPECTED)\n");
            return;
        }
        std::printf("memory after the cache filled: committed %.1f to %.1f MiB, %+.1f / %+.1f MiB "
                    "(%+.1f%% / %+.1f%%) of the first sample then (%.1f MiB); peak %+.1f MiB\n",
                    Mib(lowest_), Mib(highest_), Mib(lowest_) - Mib(filled_),
                    Mib(highest_) - Mib(filled_), 100.0 * (Mib(lowest_) / Mib(filled_) - 1),
                    100.0 * (Mib(highest_) / Mib(filled_) - 1), Mib(filled_),
                    Mib(peakCommitted_) - Mib(filled_));
        if (mostInUse_ != 0) {
            std::printf("memory after the cache filled: heaps in use %.1f to %.1f MiB\n",
                        Mib(leastInUse_), Mib(mostInUse_));
        }
    }

private:
    void Peak(const std::string& phase, size_t committed, size_t reported, size_t cached) {
        if (committed > peakCommitted_) {
            peakPhase_ = phase;
        }
        peakCommitted_ = std::max(peakCommitted_, committed);
        peakReported_ = std::max(peakReported_, reported);
        peakCached_ = std::max(peakCached_, cached);
    }

    const StreamContext& context_;
    double watched_ = 0;
    size_t peakCommitted_ = 0;
    std::string peakPhase_;
    size_t peakReported_ = 0;
    size_t peakCached_ = 0;
    size_t filled_ = 0;
    size_t lowest_ = SIZE_MAX;
    size_t highest_ = 0;
    size_t leastInUse_ = SIZE_MAX;
    size_t mostInUse_ = 0;
};

void MemoryRun(int rounds) {
    SampleEvent event;
    if (!LoadSampleEvent(7, &event) || event.Frames < 2000) {
        std::printf("memory: skipped, no 2,000-frame sample event 7\n");
        return;
    }
    PlayerHost host;
    host.UseEvent(event, 0);
    host.Settings().ViewWidth = event.Width;
    host.Settings().ViewHeight = event.Height;
    if (!host.CreatePlayer()) {
        std::printf("memory: the player window could not be made\n");
        return;
    }
    CMainDialog& player = host.Player();
    const int32_t frames = static_cast<int32_t>(event.Frames);
    MemorySamples samples(*player.GetStreamContext());
    std::printf("memory over event %d: %d frames at %dx%d; the frame cache's bound is %zu MiB "
                "and %zu frames\n",
                event.Id, frames, event.Width, event.Height, kFrameCacheBytes >> 20,
                kFrameCacheFrames);
    samples.Take("start", "-", player.GetShownFrame());
    const char* quarters[] = {"1/4", "2/4", "3/4", "4/4"};

    // Played at a rate until the frame on screen passes each quarter's mark; the last is the
    // event's end (frame 0 backward).
    const auto play = [&](const std::string& phase, double rate) {
        player.SetPlaybackRate(rate);
        const double start = NowMs();
        player.StartPlayback();
        for (int q = 1; q <= 4; ++q) {
            const int32_t mark = rate > 0 ? (q == 4 ? frames - 1 : frames * q / 4)
                                          : (q == 4 ? 0 : frames - 1 - frames * q / 4);
            const auto reached = [&] {
                const int32_t at = player.GetShownFrame();
                return rate > 0 ? at >= mark : (at >= 0 && at <= mark);
            };
            const bool ok = PumpUntil(
                [&] {
                    samples.Watch(phase);
                    return reached();
                },
                60000);
            if (!ok) {
                std::printf("memory %s: frame %d never came (NOT EXPECTED)\n", phase.c_str(), mark);
                return;
            }
            samples.Take(phase, quarters[q - 1], player.GetShownFrame());
        }
        const StreamContext* context = player.GetStreamContext();
        std::printf("memory %s took %.1f s: passed over %u, skipped %u, requests %u so far\n",
                    phase.c_str(), (NowMs() - start) / 1000, context->FramesPassedOver.load(),
                    context->FramesSkipped.load(), context->StreamsOpened.load());
    };
    // 100 steps of `size` frames, each waited for until it is on screen and its neighbours are
    // decoded ahead.
    const auto step = [&](const std::string& phase, int32_t size) {
        int fromCache = 0;
        for (int k = 1; k <= 100; ++k) {
            const int32_t target = std::clamp(player.GetShownFrame() + size, 0, frames - 1);
            fromCache += player.GetStreamContext()->Cache.Has(target) ? 1 : 0;
            player.StepFrame(size);
            if (!PumpUntil(
                    [&] {
                        samples.Watch(phase);
                        return player.GetShownFrame() == target && player.NeighboursSettled();
                    },
                    10000)) {
                std::printf("memory %s: step %d to frame %d not shown (NOT EXPECTED)\n",
                            phase.c_str(), k, target);
                return;
            }
            if (k % 25 == 0) {
                samples.Take(phase, quarters[k / 25 - 1], target);
            }
        }
        std::printf("memory %s: %d of 100 steps from the cache\n", phase.c_str(), fromCache);
    };
    for (int round = 1; round <= rounds; ++round) {
        const std::string of = rounds > 1 ? " " + std::to_string(round) : "";
        play("forward" + of, 16);
        Pump(200);
        play("backward" + of, -16);
        Pump(200);
        step("step +5" + of, 5);
        step("step -5" + of, -5);
    }
    samples.Summary();
}

} // namespace
} // namespace tolvane::test

// "pacing" or "memory" runs only that part; "memory N" plays the memory's phases N times over.
int main(int argc, char** argv) {
    using namespace tolvane::test;
    const std::string only = argc > 1 ? argv[1] : "";
    ::OleInitialize(nullptr);
    if (ServerPort() == 0) {
        std::printf("player_rate_bench: skipped, needs scripts/with-server\n");
        return 0;
    }
    const Row rows[] = {
        {1, 320, 240, 20, 0.25}, {1, 320, 240, 100, 2},   {1, 320, 240, 100, 4},
        {1, 320, 240, 100, 16},  {4, 1920, 1080, 50, 2},  {4, 1920, 1080, 50, 4},
        {4, 640, 360, 50, 2},    {4, 640, 360, 50, 4},    {1, 320, 240, 100, -1},
        {1, 320, 240, 100, -4},  {4, 1920, 1080, 50, -1}, {4, 1920, 1080, 50, -4},
    };
    for (const Row& row : rows) {
        if (only != "memory") {
            PacingRow(row);
        }
    }
    if (only != "pacing") {
        MemoryRun(argc > 2 ? std::max(1, std::atoi(argv[2])) : 1);
    }
    ::OleUninitialize();
    return 0;
}
