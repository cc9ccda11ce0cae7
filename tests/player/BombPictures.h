// Hostile pictures for the player window, as a careless or hostile server sends them: JPEG
// frames whose header claims a huge size over a small scan, and GIFs of many or huge frames made
// with real LZW (small on the wire, large decoded); a scripted server that plays them as an
// event; and a probe of what they cost the window's thread and the process. Windows build only.
#pragma once

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/player/PlayerHarness.h"
#include "tests/stream/FixtureServer.h"

namespace tolvane::test {

// The 640 by 480 test frame of the widgets, with its frame header claiming width by height.
std::string JpegClaiming(uint16_t width, uint16_t height);

struct Bomb {
    const char* name;
    std::string picture;
    const char* type;
};

// JPEG frames claiming 10000x10000, 4000x4000 and 30000x30000; GIFs of 8,600 frames of 1x1, of
// 9 frames of 4000x4000 (about 100 KB), of 250 frames of 320x240, and of one frame of 8000x8000
// and of 2800x2800.
std::vector<Bomb> Bombs();

// An event of `parts` copies of one picture; every connection gets the whole event and then
// stays open.
std::unique_ptr<FixtureServer> ServeEvent(const std::string& picture, const char* type, int parts);
// The player's settings for that event at 10 frames a second.
void PointAt(PlayerHost& host, uint16_t port, int parts);

// What the window's thread goes through while the probe's PumpUntil runs it: the longest time one
// message held it, the longest time between two ticks of a 10 ms timer on it (a thread kept busy by
// a stream of messages gets no ticks at all), and the peaks of the committed memory and the GDI
// objects, read every 10 ms.
class StallProbe {
public:
    StallProbe() {
        current_ = this;
        lastTick_ = NowMs();
        timer_ = ::SetTimer(nullptr, 0, 10, Tick);
    }
    ~StallProbe() {
        ::KillTimer(nullptr, timer_);
        current_ = nullptr;
    }
    StallProbe(const StallProbe&) = delete;
    StallProbe& operator=(const StallProbe&) = delete;

    // The longest the window's thread was held, by either measure.
    double LongestHoldMs() const { return std::max(longestMessage_, longestTick_); }
    double LongestMessageMs() const { return longestMessage_; }
    double LongestTickGapMs() const { return longestTick_; }
    size_t PeakCommitted() const { return peakCommitted_; }
    DWORD PeakGdi() const { return peakGdi_; }

    // Runs the thread's messages until done() holds or timeoutMs pass, timing each; the final
    // done().
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
        return tolvane::test::PumpUntil(done, timeoutMs, [this](double start, double end) {
            longestMessage_ = std::max(longestMessage_, end - start);
            if (end - lastSample_ >= 10) {
                Sample(end);
            }
        });
    }

private:
    void Sample(double now) {
        lastSample_ = now;
        peakCommitted_ = std::max(peakCommitted_, CommittedBytes());
        peakGdi_ = std::max(peakGdi_, GdiObjects());
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        if (StallProbe* p = current_) {
            const double now = NowMs();
            p->longestTick_ = std::max(p->longestTick_, now - p->lastTick_);
            p->lastTick_ = now;
        }
    }

    static inline StallProbe* current_ = nullptr;
    UINT_PTR timer_ = 0;
    double lastTick_ = 0;
    double lastSample_ = 0;
    double longestTick_ = 0;
    double longestMessage_ = 0;
    size_t peakCommitted_ = 0;
    DWORD peakGdi_ = 0;
};

} // namespace tolvane::test
