// Five controls playing hostile pictures at once, each from a scripted server of its own, on one
// window's thread as in one page: the longest time that thread was held (target: under 100 ms),
// and what the process committed and the GDI objects it held above its baseline, per picture.
#include <windows.h>

#include <ole2.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "tests/player/BombPictures.h"

namespace tolvane::test {
namespace {

constexpr int kControls = 5;
constexpr int kParts = 100;
constexpr int kFrames = 10; // frames each control plays

void BenchBomb(const Bomb& bomb) {
    std::vector<std::unique_ptr<FixtureServer>> servers;
    std::vector<std::unique_ptr<PlayerHost>> hosts;
    for (int i = 0; i < kControls; ++i) {
        servers.push_back(ServeEvent(bomb.picture, bomb.type, kParts));
        hosts.push_back(std::make_unique<PlayerHost>());
        PointAt(*hosts.back(), servers.back()->Port(), kParts);
        if (!hosts.back()->CreatePlayer()) {
            std::printf("%s: a player window could not be made\n", bomb.name);
            return;
        }
    }
    Pump(200);
    const size_t baseCommitted = CommittedBytes();
    const DWORD baseGdi = GdiObjects();
    const double start = NowMs();
    StallProbe probe;
    for (auto& host : hosts) {
        host->Player().StartPlayback();
    }
    const bool played = probe.PumpUntil(
        [&] {
            return std::all_of(hosts.begin(), hosts.end(), [](const auto& h) {
                return h->Player().GetPlaybackProgress() >= kFrames;
            });
        },
        180000);
    const double elapsed = NowMs() - start;
    std::printf("%-30s %s %d frames x %d controls in %6.0f ms: window's thread held at most "
                "%6.1f ms (target < 100; one message %6.1f, timer ticks %6.1f), committed "
                "+%5.1f MiB, GDI objects +%lu\n",
                bomb.name, played ? "played" : "NOT played", kFrames, kControls, elapsed,
                probe.LongestHoldMs(), probe.LongestMessageMs(), probe.LongestTickGapMs(),
                (probe.PeakCommitted() - std::min(probe.PeakCommitted(), baseCommitted)) /
                    1048576.0,
                static_cast<unsigned long>(probe.PeakGdi() - std::min(probe.PeakGdi(), baseGdi)));
    hosts.clear();
    Pump(200);
}

} // namespace
} // namespace tolvane::test

int main() {
    using namespace tolvane::test;
    ::OleInitialize(nullptr);
    for (const Bomb& bomb : Bombs()) {
        BenchBomb(bomb);
    }
    ::OleUninitialize();
    return 0;
}
